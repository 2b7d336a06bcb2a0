// The conversion kernel built for SSSE3 (see the target flags in convert.cmake).
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsSsse3(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  ConvertPictureVector<Ssse3>(pixels, picture, sums);
}

void SumChannelsSsse3(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Ssse3>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
