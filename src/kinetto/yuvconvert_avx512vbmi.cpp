// The conversion kernel built for AVX-512 with VBMI byte permutes and VNNI multiply-adds.
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsAvx512Vbmi(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  ConvertPictureVector<Avx512Vbmi>(pixels, picture, sums);
}

void SumChannelsAvx512Vbmi(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Avx512Vbmi>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
