/*
 * Converts planar YUV pictures, with or without an alpha plane, to packed 4-byte B, G, R, A pixels
 * and can also give the picture's average colour. ConvertYuvToBgra runs on the best instruction
 * set the CPU reports, chosen once per process, while the functions that take an Isa run on the
 * one the caller names. Both go through PathsFor, which maps an Isa to a pair of function
 * pointers; a null converter there sends the work to the scalar row loops. The cached choice is
 * the only state kept between calls.
 */
#include "yuvconvert.h"

#include <stddef.h>

#include <algorithm>
#include <initializer_list>

#include "yuvconvert_internal.h"
#include "yuvconvert_pixel.h"

using yuvconvert::internal::YuvPicture;

namespace {

// The scalar reference: one pass over the rows; with subsampled chroma the
// chroma row pointers move on after each odd pixel row, and only while another
// packed chroma row follows, and within a row each chroma sample is read at the
// even x and reused for the odd x after it.
template <bool kSubsampled, bool kAlpha>
void ConvertRowsScalar(uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                       const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane,
                       uint32_t vStride, const uint8_t* alphaPlane, uint32_t alphaStride,
                       uint32_t width, uint32_t height) {
  const uint32_t chromaRows = height >> 1;
  const uint8_t* uRow = uPlane;
  const uint8_t* vRow = vPlane;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* yRow = yPlane + static_cast<size_t>(y) * yStride;
    const uint8_t* alphaRow = kAlpha ? alphaPlane + static_cast<size_t>(y) * alphaStride : nullptr;
    // Output rows are packed with no padding, which lets the summing pass treat the picture as one
    // run of pixels. Widening y first keeps the offset out of 32-bit arithmetic.
    uint8_t* out = pixels + static_cast<size_t>(y) * width * 4;
    if (kSubsampled) {
      // An odd width rounds the chroma count up: width 5 reads chroma samples 0, 1 and 2, the last
      // one for pixel 4 alone.
      for (uint32_t x = 0; x < width; x += 2) {
        const int32_t u = uRow[x >> 1];
        const int32_t v = vRow[x >> 1];
        ConvertPixel(out + 4 * static_cast<size_t>(x), yRow[x], u, v, kAlpha ? alphaRow[x] : 255);
        if (x + 1 < width) {
          ConvertPixel(out + 4 * static_cast<size_t>(x) + 4, yRow[x + 1], u, v,
                       kAlpha ? alphaRow[x + 1] : 255);
        }
      }
      // With height 5, chromaRows is 2: the pointers advance after row 1, but not after row 3
      // because 1 + 1 < 2 fails, so row 4 reuses chroma row 1. Without the second test row 4 would
      // read a third chroma row.
      if ((y & 1) && (y >> 1) + 1 < chromaRows) {
        uRow += uStride;
        vRow += vStride;
      }
    } else {
      uRow = uPlane + static_cast<size_t>(y) * uStride;
      vRow = vPlane + static_cast<size_t>(y) * vStride;
      for (uint32_t x = 0; x < width; ++x) {
        ConvertPixel(out + 4 * static_cast<size_t>(x), yRow[x], uRow[x], vRow[x],
                     kAlpha ? alphaRow[x] : 255);
      }
    }
  }
}

// Any nonzero chromaShift selects the half-width, half-height chroma loops, and a null alphaPlane
// selects the loops that write alpha as 255.
void ConvertPixelsScalar(uint8_t* pixels, const YuvPicture& p) {
  if (p.chromaShift != 0 && p.alphaPlane) {
    ConvertYuv420AlphaToBgra(pixels, p.yPlane, p.yStride, p.uPlane, p.uStride, p.vPlane, p.vStride,
                             p.alphaPlane, p.alphaStride, p.width, p.height);
  } else if (p.chromaShift != 0) {
    ConvertYuv420ToBgra(pixels, p.yPlane, p.yStride, p.uPlane, p.uStride, p.vPlane, p.vStride,
                        p.width, p.height);
  } else if (p.alphaPlane) {
    ConvertYuv444AlphaToBgra(pixels, p.yPlane, p.yStride, p.uPlane, p.uStride, p.vPlane, p.vStride,
                             p.alphaPlane, p.alphaStride, p.width, p.height);
  } else {
    ConvertYuv444ToBgra(pixels, p.yPlane, p.yStride, p.uPlane, p.uStride, p.vPlane, p.vStride,
                        p.width, p.height);
  }
}

// Adds to what sums already holds, so the caller must zero it first. A channel full of 255 fits 32
// bits up to 16,843,009 pixels; a 4096 x 4096 picture, with 16,777,216, stays within that.
void SumChannelsScalar(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  for (uint32_t i = 0; i < count; ++i) {
    for (int channel = 0; channel < 4; ++channel) sums[channel] += pixels[4 * static_cast<size_t>(i) + channel];
  }
}

// A vector path's converter and channel summer; the scalar reference has no
// converter of this kind (it runs the four row loops over the whole picture).
struct IsaPaths {
  // Null means the caller must run ConvertPixelsScalar instead. PathsFor sets sumChannels in every
  // case, so that one is called without a test.
  yuvconvert::internal::ConvertPixelsFunction convertPixels;
  yuvconvert::internal::SumChannelsFunction sumChannels;
};

// Does not ask the CPU: a caller that names a vector Isa must have checked IsSupported. In a build
// without KINETTO_YUV_X86 every value ends in the default case and runs the scalar code.
IsaPaths PathsFor(yuvconvert::Isa isa) {
  using namespace yuvconvert::internal;
  switch (isa) {
#if defined(KINETTO_YUV_X86)
    case yuvconvert::Isa::kSse2: return {ConvertPixelsSse2, SumChannelsSse2};
    case yuvconvert::Isa::kSsse3: return {ConvertPixelsSsse3, SumChannelsSsse3};
    case yuvconvert::Isa::kAvx2: return {ConvertPixelsAvx2, SumChannelsAvx2};
    case yuvconvert::Isa::kAvx512: return {ConvertPixelsAvx512, SumChannelsAvx512};
    case yuvconvert::Isa::kAvx512Vbmi: return {ConvertPixelsAvx512Vbmi, SumChannelsAvx512Vbmi};
#endif
    default: return {nullptr, SumChannelsScalar};
  }
}

// The list order is the preference, since the first supported entry wins. A new Isa has to be
// placed ahead of those it should beat.
yuvconvert::Isa ChooseBest() {
  using yuvconvert::Isa;
  for (Isa isa : {Isa::kAvx512Vbmi, Isa::kAvx512, Isa::kAvx2, Isa::kSsse3, Isa::kSse2}) {
    if (yuvconvert::IsSupported(isa)) return isa;
  }
  return Isa::kScalar;
}

// Chosen once, at the first conversion.
const IsaPaths& BestPaths() {
  static const IsaPaths paths = PathsFor(yuvconvert::Best());
  return paths;
}

// Stores the average colour, R, G, B, A, from the byte sums B, G, R, A of
// `count` pixels.
void StoreAverageColor(float averageColor[4], const uint32_t sums[4], uint32_t count) {
  // With no pixels the inverse would be infinite, and zero sums times infinity would give NaN.
  if (count == 0) {
    for (int channel = 0; channel < 4; ++channel) averageColor[channel] = 0.0f;
    return;
  }
  // Example: red bytes 255, 255, 0, 0 over four pixels sum to 510; scaled by 1/255 that is 2, and
  // times 1/4 it is 0.5. The arithmetic stays in double until the final cast.
  const double inverseCount = 1.0 / count;
  auto average = [&](uint32_t sum) {
    return static_cast<float>((sum * 0.00392156862745098) * inverseCount);
  };
  // Indices 0 and 2 swap here because the sums follow the byte order in memory.
  averageColor[0] = average(sums[2]);
  averageColor[1] = average(sums[1]);
  averageColor[2] = average(sums[0]);
  averageColor[3] = average(sums[3]);
}

// Pixels only: the vector converter gets null where ConvertAndAverage passes its totals.
void ConvertPixels(const IsaPaths& paths, uint8_t* pixels, const YuvPicture& picture) {
  if (paths.convertPixels) {
    paths.convertPixels(pixels, picture, nullptr);
  } else {
    ConvertPixelsScalar(pixels, picture);
  }
}

// The scalar reference writes all pixels and then sums the written output in a
// second pass. The vector paths add up the same bytes as they store them
// (sums wrap modulo 2^32, so the order of the additions does not matter), which
// spares reading the whole output back.
void ConvertAndAverage(const IsaPaths& paths, uint8_t* pixels, float averageColor[4],
                       const YuvPicture& picture) {
  uint32_t sums[4] = {0, 0, 0, 0};  // B, G, R, A
  // A 32-bit product, so width times height must stay below 2^32 for this to be the real pixel
  // count.
  const uint32_t count = picture.width * picture.height;
  if (paths.convertPixels) {
    paths.convertPixels(pixels, picture, sums);
  } else {
    ConvertPixelsScalar(pixels, picture);
    paths.sumChannels(pixels, count, sums);
  }
  StoreAverageColor(averageColor, sums, count);
}

}  // namespace

// This function and the three after it must stay on the scalar loops. ConvertPixelsScalar calls
// them, so routing them through ConvertYuvToBgra would recurse without end wherever the scalar
// path is the one chosen.
void ConvertYuv420AlphaToBgra(uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                              const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane,
                              uint32_t vStride, const uint8_t* alphaPlane, uint32_t alphaStride,
                              uint32_t width, uint32_t height) {
  ConvertRowsScalar<true, true>(pixels, yPlane, yStride, uPlane, uStride, vPlane, vStride, alphaPlane,
                                alphaStride, width, height);
}

void ConvertYuv420ToBgra(uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                         const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane,
                         uint32_t vStride, uint32_t width, uint32_t height) {
  // The null alpha plane is never read, as every use of it in the row loop depends on kAlpha.
  ConvertRowsScalar<true, false>(pixels, yPlane, yStride, uPlane, uStride, vPlane, vStride, nullptr, 0,
                                 width, height);
}

void ConvertYuv444AlphaToBgra(uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                              const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane,
                              uint32_t vStride, const uint8_t* alphaPlane, uint32_t alphaStride,
                              uint32_t width, uint32_t height) {
  ConvertRowsScalar<false, true>(pixels, yPlane, yStride, uPlane, uStride, vPlane, vStride, alphaPlane,
                                 alphaStride, width, height);
}

void ConvertYuv444ToBgra(uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                         const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane,
                         uint32_t vStride, uint32_t width, uint32_t height) {
  ConvertRowsScalar<false, false>(pixels, yPlane, yStride, uPlane, uStride, vPlane, vStride, nullptr, 0,
                                  width, height);
}

void ConvertYuvToBgra(uint8_t* pixels, float averageColor[4], const uint8_t* yPlane, uint32_t yStride,
                      const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane, uint32_t vStride,
                      const uint8_t* alphaPlane, uint32_t alphaStride, uint32_t width, uint32_t height,
                      uint32_t chromaShift) {
  // The braces fill YuvPicture by position, and neighbouring values share types, so two swapped
  // arguments would still compile.
  ConvertAndAverage(BestPaths(), pixels, averageColor,
                    {yPlane, yStride, uPlane, uStride, vPlane, vStride, alphaPlane, alphaStride, width,
                     height, chromaShift});
}

namespace yuvconvert {

// Returns string literals, which the caller must not free; a value outside the enum's names gives
// "unknown".
const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return "scalar";
    case Isa::kSse2: return "sse2";
    case Isa::kSsse3: return "ssse3";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512: return "avx512";
    case Isa::kAvx512Vbmi: return "avx512vbmi";
  }
  return "unknown";
}

bool IsSupported(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return true;
#if defined(KINETTO_YUV_X86)
    case Isa::kSse2: return __builtin_cpu_supports("sse2");
    case Isa::kSsse3: return __builtin_cpu_supports("ssse3");
    case Isa::kAvx2: return __builtin_cpu_supports("avx2");
    // AVX-512 features are reported separately, so all three must be present. A CPU with avx512f
    // alone fails here, and ChooseBest moves on to AVX2.
    case Isa::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
    // Builds on the kAvx512 test, so this level implies that one.
    case Isa::kAvx512Vbmi: return IsSupported(Isa::kAvx512) && __builtin_cpu_supports("avx512vbmi") &&
             __builtin_cpu_supports("avx512vnni");
#endif
    default: return false;
  }
}

Isa Best() {
  // A function-local static: the first call probes the CPU, concurrent first calls wait for it,
  // and later calls reuse the answer.
  static const Isa best = ChooseBest();
  return best;
}

// Same work as ConvertYuvToBgra on a path of the caller's choice, which allows one path's output
// to be compared with another's.
void ConvertWith(Isa isa, uint8_t* pixels, float averageColor[4], const uint8_t* yPlane, uint32_t yStride,
                 const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane, uint32_t vStride,
                 const uint8_t* alphaPlane, uint32_t alphaStride, uint32_t width, uint32_t height,
                 uint32_t chromaShift) {
  ConvertAndAverage(PathsFor(isa), pixels, averageColor,
                    {yPlane, yStride, uPlane, uStride, vPlane, vStride, alphaPlane, alphaStride, width,
                     height, chromaShift});
}

void ConvertPixelsWith(Isa isa, uint8_t* pixels, const uint8_t* yPlane, uint32_t yStride,
                       const uint8_t* uPlane, uint32_t uStride, const uint8_t* vPlane, uint32_t vStride,
                       const uint8_t* alphaPlane, uint32_t alphaStride, uint32_t width, uint32_t height,
                       uint32_t chromaShift) {
  ConvertPixels(PathsFor(isa), pixels,
                {yPlane, yStride, uPlane, uStride, vPlane, vStride, alphaPlane, alphaStride, width, height,
                 chromaShift});
}

// Reads pixels already converted, which must be packed without row padding. Zero width or height
// gives an average of all zeros.
void AverageColorWith(Isa isa, float averageColor[4], const uint8_t* pixels, uint32_t width,
                      uint32_t height) {
  uint32_t sums[4] = {0, 0, 0, 0};
  PathsFor(isa).sumChannels(pixels, width * height, sums);
  StoreAverageColor(averageColor, sums, width * height);
}

}  // namespace yuvconvert
