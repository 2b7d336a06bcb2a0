#include "semaphore.h"

#include <new>

Semaphore::Semaphore() : Semaphore(0, 1) {}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : m_handle(CreateSemaphore(nullptr, initialCount, maximumCount, nullptr)) {
  // Without a handle every wait would return at once and every waiter would spin.
  if (!m_handle) throw std::bad_alloc();
}

Semaphore::~Semaphore() { CloseHandle(m_handle); }

void Semaphore::Release() {
  // Fails when the count is already at its maximum; the signal is there already.
  ReleaseSemaphore(m_handle, 1, nullptr);
}

bool Semaphore::Wait() { return WaitForSingleObject(m_handle, INFINITE) == WAIT_OBJECT_0; }

bool Semaphore::Wait(uint32_t milliseconds) { return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0; }
