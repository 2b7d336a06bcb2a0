// The plain records that travel between the pipeline's parts: decoded frames,
// the pool interface through which they return to their decoder, codec-private
// blobs and the reader's track descriptions.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Takes back a frame that this owner made; it keeps it for reuse or frees it.
template <typename T>
class FrameOwner {
 public:
  virtual void Release(T* frame) = 0;

 protected:
  ~FrameOwner() = default;
};

// One decoded audio chunk: header and interleaved 16-bit samples in one tracked
// block. 0 samples and 0 channels make a timestamp marker.
struct PcmFrame {
  int64_t timestamp;  // ns, of the block the samples came from
  uint32_t samples;   // sample frames per channel
  uint32_t channels;
  int16_t* data;      // right behind the header

  PcmFrame() : timestamp(0), samples(0), channels(0), data(reinterpret_cast<int16_t*>(this + 1)) {}

  // Header plus channels * samples samples, constructed; null when memory is exhausted.
  static PcmFrame* Allocate(uint32_t channels, uint32_t samples);
};

// One decoded picture: header and BGRA8 pixels (rows packed, pitch width * 4) in one tracked block.
struct VideoFrame {
  uint32_t width;
  uint32_t height;
  int64_t timestamp;      // ns
  uint8_t* pixels;        // right behind the header
  float averageColor[4];  // R, G, B, A means over all pixels, each / 255

  VideoFrame()
      : width(0), height(0), timestamp(0), pixels(reinterpret_cast<uint8_t*>(this + 1)), averageColor{0, 0, 0, 0} {}

  // Null when memory is exhausted or width * height * 4 does not fit in 32 bits.
  static VideoFrame* Allocate(uint32_t width, uint32_t height);
};

// A codec-private blob in tracked memory.
struct CodecInitializationData {
  uint8_t* data;  // tracked block, or null
  uint64_t size;

  CodecInitializationData() : data(nullptr), size(0) {}
  ~CodecInitializationData();
  CodecInitializationData(const CodecInitializationData& other);
  // When the copy cannot be allocated the blob is left empty (data null, size 0),
  // so that nobody reads past a block that does not exist.
  CodecInitializationData& operator=(const CodecInitializationData& other);

  void Reset();
};

struct VideoMetadata {
  int32_t codec = 0;  // 0 none or not supported, 1 VP8, 2 VP9
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
};

struct AudioMetadata {
  int32_t codec = 0;  // 0 none or not supported, 1 Vorbis
  int32_t channels = 0;
  int32_t bitDepth = 0;
  int32_t sampleRate = 0;
  // For Vorbis: the identification, comment and setup header packets.
  CodecInitializationData init[3];

  AudioMetadata() = default;
  AudioMetadata(const AudioMetadata& other) = default;
  AudioMetadata& operator=(const AudioMetadata& other);
};
