// What the conversion front end and its per-instruction-set files share.
#pragma once

#include <stdint.h>

namespace yuvconvert {
namespace internal {

// A picture as ConvertYuvToBgra receives it (see yuvconvert.h for the layout).
struct YuvPicture {
  const uint8_t* yPlane;
  uint32_t yStride;
  const uint8_t* uPlane;
  uint32_t uStride;
  const uint8_t* vPlane;
  uint32_t vStride;
  const uint8_t* alphaPlane;  // or null
  uint32_t alphaStride;
  uint32_t width;
  uint32_t height;
  uint32_t chromaShift;
};

// Writes the picture's width*height BGRA pixels, rows packed; with `sums` (not
// null) also adds byte k of every written pixel into sums[k], modulo 2^32.
using ConvertPixelsFunction = void (*)(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
// Adds byte k of each of `count` 4-byte pixels into sums[k], wrapping modulo 2^32.
using SumChannelsFunction = void (*)(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);

void ConvertPixelsSse2(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
void SumChannelsSse2(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);
void ConvertPixelsSsse3(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
void SumChannelsSsse3(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);
void ConvertPixelsAvx2(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
void SumChannelsAvx2(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);
void ConvertPixelsAvx512(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
void SumChannelsAvx512(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);
void ConvertPixelsAvx512Vbmi(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]);
void SumChannelsAvx512Vbmi(const uint8_t* pixels, uint32_t count, uint32_t sums[4]);

}  // namespace internal
}  // namespace yuvconvert
