// The per-pixel BT.601 formula shared by the scalar row loops and by the
// scalar edges of the vector paths. Internal linkage on purpose: each
// instruction-set file keeps its own copy, compiled for its own target.
#pragma once

#include <stdint.h>

static inline uint8_t ClampToByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Writes one pixel as B, G, R, A. ">> 16" relies on the arithmetic shift of
// negative values (rounding down), which GCC and Clang guarantee.
static inline void ConvertPixel(uint8_t* bgra, int32_t y, int32_t u, int32_t v, uint8_t alpha) {
  const int32_t c = y - 16;
  const int32_t d = u - 128;
  const int32_t e = v - 128;
  bgra[0] = ClampToByte((76283 * c + 132251 * d + 32768) >> 16);
  bgra[1] = ClampToByte((76283 * c - 25624 * d - 53280 * e + 32768) >> 16);
  bgra[2] = ClampToByte((76283 * c + 104595 * e + 32768) >> 16);
  bgra[3] = alpha;
}
