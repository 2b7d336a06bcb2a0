// A host stream over a block of memory that a test can pause. Never used by the running system.
#pragma once

#include <stdint.h>

#include <atomic>

#include "izundstream.h"

class TestMemoryStream : public IZundStream {
 public:
  TestMemoryStream(const uint8_t* begin, const uint8_t* end);
  virtual ~TestMemoryStream() = default;

  int64_t Read(void* buffer, int64_t length) override;
  int64_t Write(const void* buffer, int64_t length) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  int64_t Tell() override;
  int64_t GetSize() override;

  // While paused every stream operation waits.
  void Pause();
  void Resume();

 private:
  void WaitWhilePaused();

  const uint8_t* begin;
  const uint8_t* end;
  const uint8_t* cursor;
  // Set and cleared by a controlling thread while the reader waits in an operation.
  std::atomic<bool> paused;
};
