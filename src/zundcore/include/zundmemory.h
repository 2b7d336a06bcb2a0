// Construction of objects in tracked memory.
#pragma once

#include <new>
#include <utility>

#include "tavikcore.h"

// Allocates the object's storage with the tracked allocator and constructs it
// there. Null when the storage cannot be had (the constructor does not run). A
// constructor that throws gives the block back and the exception passes on.
template <typename T, typename... Args>
T* ZundTrackedNew(const char* tag, const char* file, int line, Args&&... args) {
  void* block = ZUNDMallocWithTracking(sizeof(T), tag, file, line);
  if (!block) return nullptr;
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    ZUNDFreeWithTracking(block);
    throw;
  }
}

// Destroys an object made by ZundTrackedNew whose class does not route its
// deleting destructor to the tracked free.
template <typename T>
void ZundTrackedDelete(T* object) {
  if (!object) return;
  object->~T();
  ZUNDFreeWithTracking(object);
}

// In a class made by ZundTrackedNew: `delete` through any base with a virtual
// destructor runs the destructor and then returns the block to the tracked free.
#define ZUND_TRACKED_OPERATOR_DELETE                                  \
  static void operator delete(void* block) { ZUNDFreeWithTracking(block); } \
  static void operator delete(void*, void*) {}
