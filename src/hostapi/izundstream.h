// The host's byte stream. The module's reader thread calls Read, Seek and Tell;
// the script thread only takes and drops references.
#pragma once

#include <stdint.h>

class IZundStream {
 public:
  // Bytes read, fewer than `length` at the end of the data, negative on an error.
  virtual int64_t Read(void* buffer, int64_t length) = 0;
  // Bytes written, negative when the stream cannot be written. Not used by the module.
  virtual int64_t Write(const void* buffer, int64_t length) = 0;
  // whence 0: from the start, 1: from the current position, 2: from the end.
  // The new position, or a negative value on failure.
  virtual int64_t Seek(int64_t offset, int32_t whence) = 0;
  virtual int64_t Tell() = 0;
  // Not used by the module.
  virtual int64_t GetSize() = 0;

 protected:
  ~IZundStream() = default;
};
