/*
 * Builds each decoded frame as a header with its payload directly behind it in one tracked block,
 * and lets codec blobs own their bytes, so copying track metadata duplicates them.
 */
#include "metadata.h"

#include <string.h>

#include <new>

#include "tavikcore.h"

PcmFrame* PcmFrame::Allocate(uint32_t channels, uint32_t samples) {
  // Widened to 64 bits before multiplying; 2 channels of 1024 samples add 4096 bytes behind the
  // header, whose counts stay 0 until the caller sets them.
  const uint64_t bytes = sizeof(PcmFrame) + uint64_t{channels} * samples * sizeof(int16_t);
  void* block = ZUNDMallocWithTracking(bytes, "PcmFrame", "metadata.h", 178);
  return block ? ::new (block) PcmFrame() : nullptr;
}

VideoFrame* VideoFrame::Allocate(uint32_t width, uint32_t height) {
  const uint64_t pixelBytes = uint64_t{width} * height * 4;
  // 32768 x 32768 needs 2^32 bytes, one more than the limit, and gets null.
  if (pixelBytes > UINT32_MAX) return nullptr;
  void* block = ZUNDMallocWithTracking(sizeof(VideoFrame) + pixelBytes, "VideoFrame", "metadata.h", 207);
  return block ? ::new (block) VideoFrame() : nullptr;
}

CodecInitializationData::~CodecInitializationData() { ZUNDFreeWithTracking(data); }

// The assignment frees the old block, so data must start as null.
CodecInitializationData::CodecInitializationData(const CodecInitializationData& other) : data(nullptr), size(0) {
  *this = other;
}

CodecInitializationData& CodecInitializationData::operator=(const CodecInitializationData& other) {
  if (this == &other) return *this;
  size = other.size;
  if (other.data) {
    auto* copy = static_cast<uint8_t*>(ZUNDMallocWithTracking(size, "CodecInitializationData/data", "metadata.h", 95));
    // The old bytes go even when the copy could not be allocated.
    ZUNDFreeWithTracking(data);
    data = copy;
    if (copy)
      memcpy(copy, other.data, size);
    else
      size = 0;
  } else {
    ZUNDFreeWithTracking(data);
    data = nullptr;
  }
  return *this;
}

void CodecInitializationData::Reset() {
  ZUNDFreeWithTracking(data);
  data = nullptr;
  size = 0;
}

AudioMetadata& AudioMetadata::operator=(const AudioMetadata& other) {
  if (this == &other) return *this;
  codec = other.codec;
  channels = other.channels;
  bitDepth = other.bitDepth;
  sampleRate = other.sampleRate;
  for (int i = 0; i < 3; ++i) init[i] = other.init[i];
  return *this;
}
