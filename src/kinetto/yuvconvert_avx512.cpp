// The conversion kernel built for AVX-512 F/BW/VL (see the target flags in convert.cmake).
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsAvx512(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  ConvertPictureVector<Avx512>(pixels, picture, sums);
}

void SumChannelsAvx512(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Avx512>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
