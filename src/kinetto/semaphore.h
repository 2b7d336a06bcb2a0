// A binary semaphore that threads use as a signal that shared state changed.
#pragma once

#include <stdint.h>
#include <windows.h>

class Semaphore {
 public:
  // Initial count 0, maximum 1: a release with nobody waiting leaves it
  // signalled once, so the next wait returns at once.
  Semaphore();
  Semaphore(int32_t initialCount, int32_t maximumCount);
  ~Semaphore();

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one to the count; at the maximum nothing changes.
  void Release();
  // Waits without a time limit; true when the semaphore was taken.
  bool Wait();
  // Waits at most `milliseconds`; true when the semaphore was taken.
  bool Wait(uint32_t milliseconds);

 private:
  HANDLE m_handle;
};
