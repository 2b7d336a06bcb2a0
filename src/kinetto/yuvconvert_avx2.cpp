// The conversion kernel built for AVX2 (see the target flags in convert.cmake).
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsAvx2(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  ConvertPictureVector<Avx2>(pixels, picture, sums);
}

void SumChannelsAvx2(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Avx2>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
