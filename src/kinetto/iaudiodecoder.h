// The audio decoder as the controller sees it, and its factory.
#pragma once

#include <stdint.h>

#include "framequeue.h"
#include "ivideocontainerparser.h"
#include "metadata.h"

using PcmFrameQueue = FrameQueue<PcmFrame, CountPolicy>;

class IAudioDecoder {
 public:
  // Ends and joins the decoder's thread, frees its frames and codec state.
  virtual ~IAudioDecoder() {}
  // Never null; valid while the decoder exists.
  virtual PcmFrameQueue* GetOutputQueue() = 0;
  // 0 none, 1 the decoder failed to initialise from the track.
  virtual int32_t GetError() = 0;
};

// A decoder for Vorbis (codec 1), otherwise null. The metadata and the queue are
// borrowed from the reader, which must outlive the decoder.
IAudioDecoder* CreateAudioDecoder(const AudioMetadata* metadata, AudioPacketQueue* packets);
