// The conversion kernel built for AVX-512 F/BW/VL with VNNI multiply-adds (see convert.cmake).
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsAvx512Vnni(uint8_t* pixels, const YuvPicture& picture) {
  ConvertPixelsVector<Avx512>(pixels, picture);
}

void SumChannelsAvx512Vnni(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Avx512>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
