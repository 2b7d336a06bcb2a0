// Independent references for the video decoder's tests: the frames of an IVF
// file, pictures decoded by vpxdec (and by ffmpeg, which decodes the alpha
// channel of WebM files), per-frame MD5s as vpxdec prints them, and the BGRA
// conversion computed pixel by pixel from the published formula.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace vpxreference {

// An IVF file: the stream's size from its header and each frame's bytes.
struct IvfFile {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<uint8_t>> frames;
};
// False when the file is missing or is not IVF.
bool ReadIvf(const std::string& path, IvfFile* out);

std::string Md5Hex(const uint8_t* data, size_t size);
// One MD5 over several byte ranges in order.
class Md5 {
 public:
  Md5();
  void Update(const uint8_t* data, size_t size);
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t state[4];
  uint64_t length = 0;
  uint8_t buffer[64];
  size_t buffered = 0;
};

// Per-frame MD5s of `vpxdec --md5 --i420` (I420 frames: Y, then U and V of
// (w + 1) / 2 by (h + 1) / 2 samples), in output order.
std::vector<std::string> VpxdecFrameMd5s(const std::string& path);

// The planes of one decoded picture, each packed (rows back to back).
struct Planes {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t chromaWidth = 0;
  uint32_t chromaHeight = 0;
  std::vector<uint8_t> y, u, v, alpha;  // alpha empty when there is none
};

// Reads pictures one by one from a decoder's raw output on a pipe.
class RawPictureReader {
 public:
  enum class Tool {
    kVpxdec,        // vpxdec --rawvideo: the stream's own chroma layout
    kFfmpegAlpha,   // ffmpeg with libvpx to yuva420p: Y, U, V and alpha
  };
  // Chroma size in samples for the picture size: (w + 1) >> xShift by (h + 1) >> yShift.
  RawPictureReader(Tool tool, const std::string& path, uint32_t width, uint32_t height, uint32_t xShift,
                   uint32_t yShift, int codec);
  ~RawPictureReader();
  RawPictureReader(const RawPictureReader&) = delete;
  RawPictureReader& operator=(const RawPictureReader&) = delete;

  // False at the end of the output.
  bool Next(Planes* out);

 private:
  FILE* pipe = nullptr;
  Tool tool;
  uint32_t width, height, chromaWidth, chromaHeight;
};

// Every picture of a file, decoded by vpxdec.
std::vector<Planes> DecodeWithVpxdec(const std::string& path, uint32_t width, uint32_t height, uint32_t xShift,
                                     uint32_t yShift);

// BGRA pixels for packed planes by the formula, pixel by pixel. With
// subsampled chroma, pixel (x, y) takes sample x >> 1 of chroma row
// min(y >> 1, max(1, chromaRows) - 1). No alpha plane gives 255.
std::vector<uint8_t> ExpectedBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                                  uint32_t width, uint32_t height, uint32_t chromaShift, uint32_t chromaStride,
                                  uint32_t chromaRows);
// R, G, B, A means over the pixels, each / 255, computed in double.
void ExpectedAverageColor(const std::vector<uint8_t>& bgra, float out[4]);

}  // namespace vpxreference
