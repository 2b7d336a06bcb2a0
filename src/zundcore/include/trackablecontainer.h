// A growable array whose storage is tracked memory tagged with the array's name.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <stdexcept>

#include "tavikcore.h"

// Allocates element storage with the owning vector's name as tracking tag.
template <typename T>
struct TrackedAllocator {
  char name[64];

  explicit TrackedAllocator(const char* vectorName) {
    strncpy(name, vectorName, sizeof name - 1);
    name[sizeof name - 1] = '\0';
  }

  T* allocate(size_t count) {
    return static_cast<T*>(ZUNDMallocWithTracking(count * sizeof(T), name, "trackablecontainer.h", 54));
  }
  void deallocate(T* block) { ZUNDFreeWithTracking(block); }
};

// A vector of plain values (pointers in every use) that grows by half its
// capacity, at least to size + 1. Not thread-safe: owners serialise access.
template <typename T>
class TrackableVector {
 public:
  static constexpr uint64_t kMaxSize = 2305843009213693951ull;  // 2^61 - 1

  explicit TrackableVector(const char* name) : m_allocator(name) {}
  ~TrackableVector() { Release(); }

  TrackableVector(const TrackableVector&) = delete;
  TrackableVector& operator=(const TrackableVector&) = delete;

  void push_back(const T& value) {
    if (m_end != m_capacity) {
      *m_end++ = value;
      return;
    }
    Grow(m_end, value);
  }

  void erase(T* position) {
    memmove(position, position + 1, static_cast<size_t>(m_end - position - 1) * sizeof(T));
    --m_end;
  }
  void pop_back() { --m_end; }

  size_t size() const { return static_cast<size_t>(m_end - m_begin); }
  size_t capacity() const { return static_cast<size_t>(m_capacity - m_begin); }
  bool empty() const { return m_begin == m_end; }
  T* begin() { return m_begin; }
  T* end() { return m_end; }
  const T* begin() const { return m_begin; }
  const T* end() const { return m_end; }
  T& operator[](size_t index) { return m_begin[index]; }
  const T& operator[](size_t index) const { return m_begin[index]; }
  const char* name() const { return m_allocator.name; }

  // Gives the storage back; the vector is empty and holds no storage afterwards.
  void Release() {
    if (m_begin) {
      m_allocator.deallocate(m_begin);
      m_begin = m_end = m_capacity = nullptr;
    }
  }

 private:
  // Inserts into a full vector. When the larger block cannot be had, the vector
  // stays as it was and std::bad_alloc reports it, so nothing is written past the storage.
  void Grow(T* position, const T& value) {
    const uint64_t oldSize = size();
    if (oldSize == kMaxSize) throw std::length_error("TrackableVector too long");
    const uint64_t newSize = oldSize + 1;
    const uint64_t oldCapacity = capacity();
    uint64_t newCapacity = oldCapacity > kMaxSize - oldCapacity / 2 ? newSize : oldCapacity + oldCapacity / 2;
    if (newCapacity < newSize) newCapacity = newSize;

    T* block = m_allocator.allocate(static_cast<size_t>(newCapacity));
    if (!block) throw std::bad_alloc();
    const size_t index = static_cast<size_t>(position - m_begin);
    block[index] = value;
    if (index) memcpy(block, m_begin, index * sizeof(T));
    if (oldSize - index) memcpy(block + index + 1, m_begin + index, static_cast<size_t>(oldSize - index) * sizeof(T));
    if (m_begin) m_allocator.deallocate(m_begin);
    m_begin = block;
    m_end = block + newSize;
    m_capacity = block + newCapacity;
  }

  TrackedAllocator<T> m_allocator;  // holds the name
  T* m_begin = nullptr;
  T* m_end = nullptr;
  T* m_capacity = nullptr;
};
