/*
 * Serves stream operations from a block of memory it neither copies nor frees, so the block must
 * outlive the stream. Each operation first waits until the stream is not paused, then works on the
 * one cursor that Read and Seek move.
 */
#include "testmemorystream.h"

#include <string.h>

#include "tavikcore.h"

TestMemoryStream::TestMemoryStream(const uint8_t* begin, const uint8_t* end)
    : begin(begin), end(end), cursor(begin), paused(false) {}

// An operation already past its wait still completes; the next one blocks. Relaxed order is enough
// because the flag publishes no other data.
void TestMemoryStream::Pause() { paused.store(true, std::memory_order_relaxed); }

void TestMemoryStream::Resume() { paused.store(false, std::memory_order_relaxed); }

void TestMemoryStream::WaitWhilePaused() {
  while (paused.load(std::memory_order_relaxed)) ZundThreadSleep(0);
}

int64_t TestMemoryStream::Read(void* buffer, int64_t length) {
  WaitWhilePaused();
  int64_t available = end - cursor;
  int64_t count = length < available ? length : available;
  // Covers the end of the block and a zero or negative length, which must not reach memcpy as a
  // huge size.
  if (count <= 0) return 0;
  memcpy(buffer, cursor, static_cast<size_t>(count));
  cursor += count;
  return count;
}

int64_t TestMemoryStream::Write(const void*, int64_t) {
  WaitWhilePaused();
  return -1;
}

int64_t TestMemoryStream::Seek(int64_t offset, int32_t whence) {
  WaitWhilePaused();
  // Positions are computed as offsets so that an absurd offset cannot form an invalid pointer.
  const int64_t size = end - begin;
  int64_t position;
  switch (whence) {
    case 0:
      position = offset;
      break;
    case 1: {
      const int64_t current = cursor - begin;
      if ((offset > 0 && current > INT64_MAX - offset) || (offset < 0 && current < INT64_MIN - offset)) return -1;
      position = current + offset;
      break;
    }
    case 2:
      // Counts backwards from the end; the end itself is no valid position.
      if (offset <= 0) return -1;
      // With size 10, offset 3 gives position 7, and offset 11 gives -1, which the range check
      // rejects.
      position = size - offset;
      break;
    default:
      return -1;
  }
  // A failed seek leaves the cursor unmoved. In an empty block every seek fails.
  if (position < 0 || position >= size) return -1;
  cursor = begin + position;
  return position;
}

int64_t TestMemoryStream::Tell() {
  WaitWhilePaused();
  return cursor - begin;
}

int64_t TestMemoryStream::GetSize() {
  WaitWhilePaused();
  return end - begin;
}
