// Conversion of decoded 8-bit studio-range YUV pictures (BT.601, 16.16 fixed
// point) into packed BGRA pixels plus the picture's average colour. The video
// decoder's conversion thread calls ConvertYuvToBgra for every picture it
// outputs; it takes no lock and allocates nothing, so any thread may call it.
//
// Per pixel, with C = Y - 16, D = U - 128, E = V - 128 on signed 32-bit ints:
//   B = clamp((76283 C + 132251 D + 32768) >> 16)
//   G = clamp((76283 C - 25624 D - 53280 E + 32768) >> 16)
//   R = clamp((76283 C + 104595 E + 32768) >> 16)
//   A = the alpha sample, or 255 without an alpha plane.
// With a nonzero chroma shift, pixel (x, y) takes chroma sample x >> 1 of chroma
// row min(y >> 1, max(1, height >> 1) - 1): an odd height reuses the last chroma
// row for the last pixel row, a picture one pixel high uses its one chroma row.
// A chroma row must hold (width + 1) >> 1 samples, so an odd width gives the
// last column a chroma sample of its own. With shift 0 chroma is full size.
#pragma once

#include <stdint.h>

// Writes width*height BGRA pixels (rows packed, pitch width*4), then
// averageColor (R, G, B, A means / 255) computed from the written pixels.
// Runs the fastest vector path this CPU supports; every path gives the same
// bytes as the scalar row loops below.
void ConvertYuvToBgra(uint8_t* pixels, float averageColor[4],
                      const uint8_t* yPlane, uint32_t yStride,
                      const uint8_t* uPlane, uint32_t uStride,
                      const uint8_t* vPlane, uint32_t vStride,
                      const uint8_t* alphaPlane /* or null */, uint32_t alphaStride,
                      uint32_t width, uint32_t height, uint32_t chromaShift);

// The scalar reference row loops: one per chroma layout (one chroma sample per
// 2x2 pixels, or per pixel) and alpha source (the alpha plane, or 255).
void ConvertYuv420AlphaToBgra(uint8_t* pixels,
                              const uint8_t* yPlane, uint32_t yStride,
                              const uint8_t* uPlane, uint32_t uStride,
                              const uint8_t* vPlane, uint32_t vStride,
                              const uint8_t* alphaPlane, uint32_t alphaStride,
                              uint32_t width, uint32_t height);
void ConvertYuv420ToBgra(uint8_t* pixels,
                         const uint8_t* yPlane, uint32_t yStride,
                         const uint8_t* uPlane, uint32_t uStride,
                         const uint8_t* vPlane, uint32_t vStride,
                         uint32_t width, uint32_t height);
void ConvertYuv444AlphaToBgra(uint8_t* pixels,
                              const uint8_t* yPlane, uint32_t yStride,
                              const uint8_t* uPlane, uint32_t uStride,
                              const uint8_t* vPlane, uint32_t vStride,
                              const uint8_t* alphaPlane, uint32_t alphaStride,
                              uint32_t width, uint32_t height);
void ConvertYuv444ToBgra(uint8_t* pixels,
                         const uint8_t* yPlane, uint32_t yStride,
                         const uint8_t* uPlane, uint32_t uStride,
                         const uint8_t* vPlane, uint32_t vStride,
                         uint32_t width, uint32_t height);

// Each instruction-set path on its own, for tests and benchmarks that compare
// them with the scalar reference.
namespace yuvconvert {

enum class Isa {
  kScalar,      // the reference row loops above
  kSse2,
  kSsse3,
  kAvx2,
  kAvx512,      // AVX-512 F/BW/VL
  kAvx512Vbmi,  // as kAvx512 plus VBMI byte permutes and VNNI multiply-adds
};
inline constexpr Isa kAllIsas[] = {Isa::kScalar, Isa::kSse2, Isa::kSsse3,
                                   Isa::kAvx2, Isa::kAvx512, Isa::kAvx512Vbmi};

const char* IsaName(Isa isa);
// Whether this CPU (and the OS) can run the path.
bool IsSupported(Isa isa);
// The path ConvertYuvToBgra uses; chosen once by CPU features.
Isa Best();

// ConvertYuvToBgra on the given path, which must be supported.
void ConvertWith(Isa isa, uint8_t* pixels, float averageColor[4],
                 const uint8_t* yPlane, uint32_t yStride,
                 const uint8_t* uPlane, uint32_t uStride,
                 const uint8_t* vPlane, uint32_t vStride,
                 const uint8_t* alphaPlane, uint32_t alphaStride,
                 uint32_t width, uint32_t height, uint32_t chromaShift);

// The pixel pass alone (no average colour).
void ConvertPixelsWith(Isa isa, uint8_t* pixels,
                       const uint8_t* yPlane, uint32_t yStride,
                       const uint8_t* uPlane, uint32_t uStride,
                       const uint8_t* vPlane, uint32_t vStride,
                       const uint8_t* alphaPlane, uint32_t alphaStride,
                       uint32_t width, uint32_t height, uint32_t chromaShift);

// The average colour pass alone, over width*height packed BGRA pixels:
// four 32-bit unsigned byte sums (wrapping as such), then per channel
// (sum * (1/255)) * (1.0 / N) in double, stored as float in R, G, B, A order.
// An empty picture gives (0, 0, 0, 0).
void AverageColorWith(Isa isa, float averageColor[4], const uint8_t* pixels,
                      uint32_t width, uint32_t height);

}  // namespace yuvconvert
