// The video decoder as the controller sees it, and its factory.
#pragma once

#include <stdint.h>

#include "framequeue.h"
#include "ivideocontainerparser.h"
#include "metadata.h"

using VideoFrameQueue = FrameQueue<VideoFrame, CountPolicy>;

class IVideoDecoder {
 public:
  // Ends and joins the decoder's threads, frees its frames.
  virtual ~IVideoDecoder() {}
  // Never null; valid while the decoder exists.
  virtual VideoFrameQueue* GetOutputQueue() = 0;
  // Pictures whose timestamp is below the threshold (ns) may be dropped; 0 means none.
  virtual void SetSkipThreshold(uint64_t threshold) = 0;
  // 0 none, 1 the codec is not supported.
  virtual int32_t GetError() = 0;
};

// A decoder for VP8 (codec 1) and VP9 (codec 2), otherwise null. The metadata and
// the queue are borrowed from the reader, which must outlive the decoder.
IVideoDecoder* CreateVideoDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets);
