// A block of tracked memory with its size, given back when the buffer goes.
#pragma once

#include <stdint.h>

#include "tavikcore.h"

struct TrackedBuffer {
  void* data;
  uint64_t size;  // 0 when the block could not be had

  TrackedBuffer(const char* tag, uint64_t bytes)
      : data(ZUNDMallocWithTracking(bytes, tag, "zundmemory.h", 136)), size(data ? bytes : 0) {}
  ~TrackedBuffer() {
    ZUNDFreeWithTracking(data);
    data = nullptr;
    size = 0;
  }

  TrackedBuffer(const TrackedBuffer&) = delete;
  TrackedBuffer& operator=(const TrackedBuffer&) = delete;
};
