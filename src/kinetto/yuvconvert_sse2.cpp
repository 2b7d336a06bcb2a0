// The conversion kernel built for SSE2 (see the target flags in convert.cmake).
#include "yuvconvert_kernel.h"

namespace yuvconvert {
namespace internal {

void ConvertPixelsSse2(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  ConvertPictureVector<Sse2>(pixels, picture, sums);
}

void SumChannelsSse2(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  SumChannelsVector<Sse2>(pixels, count, sums);
}

}  // namespace internal
}  // namespace yuvconvert
