// One demultiplexed block, handed from the reader to a decoder through a packet queue.
#pragma once

#include <stddef.h>
#include <stdint.h>

class IEncodedFrame {
 public:
  // Destroys the frame and returns its storage to the allocator it came from.
  virtual ~IEncodedFrame() {}
  // Frames laced in the block; 0 for a discontinuity marker.
  virtual uint32_t GetDataCount() = 0;
  // Presentation time in ns (for a marker, the time it carries).
  virtual int64_t GetTimestamp() = 0;
  // The marker queued after a seek: no data, the decoder flushes.
  virtual bool IsDiscontinuity() = 0;
  // The index-th laced frame's bytes; false when there is none. Valid until the frame is destroyed.
  virtual bool GetData(uint32_t index, const uint8_t** data, size_t* size) = 0;
  // The block's alpha data (block addition id 1); false when there is none.
  virtual bool GetAlphaData(const uint8_t** data, size_t* size) = 0;
  // Lies before the current seek target: decode to keep references, but yield no output.
  virtual bool IsDecodeOnly() = 0;
};
