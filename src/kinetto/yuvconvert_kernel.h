// The vector conversion kernel, written once over small register "traits" and
// instantiated by each instruction-set file (yuvconvert_sse2.cpp, ...), each
// compiled with its own target flags. Everything here has internal linkage so
// that no copy built for a wider instruction set can be merged into a file
// built for a narrower one.
//
// The kernel gives exactly the bytes of the scalar formula. Each constant above
// 32767 is split into a multiple of 65536 and a 16-bit remainder:
//   76283 = 65536 + 10747,  132251 = 2*65536 + 1179,
//   104595 = 2*65536 - 26477,  53280 = 65536 - 12256,
// so with raw samples Y, U, V (0..255) and the -16 / -128 offsets folded in:
//   B = Y + 2U + ((10747 Y + 1179 U - 18115888) >> 16)
//   G = Y -  V + ((10747 Y - 25624 U + 12256 V + 8911952) >> 16)
//   R = Y + 2V + ((10747 Y - 26477 V - 14575920) >> 16)
// (floor((65536 k + s) / 65536) = k + floor(s / 65536) for integer k). The
// bracketed sums are exact 16x16->32-bit multiply-adds; after the shift every
// term fits in 16 bits, and the unsigned-saturating pack to bytes is the clamp.
#pragma once

#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "yuvconvert_internal.h"
#include "yuvconvert_pixel.h"

namespace {

using yuvconvert::internal::YuvPicture;

constexpr int32_t kBiasB = -18115888;
constexpr int32_t kBiasG = 8911952;
constexpr int32_t kBiasR = -14575920;

// Two 16-bit factors in one 32-bit lane: `low` multiplies the first word of a
// pair, `high` the second.
constexpr int32_t FactorPair(int16_t low, int16_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                              static_cast<uint16_t>(low));
}

// ---------------------------------------------------------------------------
// Register traits. W holds kPixels 16-bit words (one per pixel) in pixel order;
// the same register type seen as bytes holds kSumPixels BGRA pixels.
// UnpackLo/UnpackHi interleave within 128-bit lanes and ShiftPack packs within
// lanes, so ShiftPack(f(UnpackLo(a, b)), f(UnpackHi(a, b))) is back in pixel
// order. Narrower is the traits used for rows too short for kPixels (void:
// scalar).

struct Sse2 {
  using W = __m128i;
  using Narrower = void;
  static constexpr bool kConvertsSamples = false;
  static constexpr uint32_t kPixels = 8;
  static constexpr uint32_t kSumPixels = 4;

  static W LoadWords(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
  }
  // kPixels / 2 bytes, each widened to a word and repeated.
  static W LoadWordsDoubled(const uint8_t* p) {
    int32_t bits;
    memcpy(&bits, p, sizeof(bits));
    const W v = _mm_cvtsi32_si128(bits);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, v), _mm_setzero_si128());
  }
  static W Words(int16_t value) { return _mm_set1_epi16(value); }
  static W Dwords(int32_t value) { return _mm_set1_epi32(value); }
  static W Add(W a, W b) { return _mm_add_epi16(a, b); }
  static W Sub(W a, W b) { return _mm_sub_epi16(a, b); }
  static W UnpackLo(W a, W b) { return _mm_unpacklo_epi16(a, b); }
  static W UnpackHi(W a, W b) { return _mm_unpackhi_epi16(a, b); }
  static W MulAdd(W acc, W pairs, W factors) {
    return _mm_add_epi32(acc, _mm_madd_epi16(pairs, factors));
  }
  static W ShiftPack(W low, W high) {
    return _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
  }
  // The channel (0 B, 1 G, 2 R, 3 A) of the even and the odd 64-bit sums of
  // the two packed registers StoreBgra adds up.
  static constexpr int kPackedChannels[2][2] = {{0, 2}, {1, 3}};
  static W AddPackedSums(W sums, W packed) { return _mm_add_epi64(sums, _mm_sad_epu8(packed, _mm_setzero_si128())); }
  static void StoreQwords(uint64_t* out, W v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); }

  // Stores the pixels; with kCount also adds their bytes into `sums`.
  template <bool kCount>
  static void StoreBgra(uint8_t* out, W b, W g, W r, W a, W (&sums)[2]) {
    const W br = _mm_packus_epi16(b, r);
    const W ga = _mm_packus_epi16(g, a);
    if (kCount) {
      sums[0] = AddPackedSums(sums[0], br);
      sums[1] = AddPackedSums(sums[1], ga);
    }
    const W bg = _mm_unpacklo_epi8(br, ga);
    const W ra = _mm_unpackhi_epi8(br, ga);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, ra));
  }

  static W LoadBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static W EvenBytes(W v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
  static W OddBytes(W v) { return _mm_srli_epi16(v, 8); }
  static W Zero() { return _mm_setzero_si128(); }
  static W AddDwords(W a, W b) { return _mm_add_epi32(a, b); }
  static W EvenWords(W v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
  static W OddWords(W v) { return _mm_srli_epi32(v, 16); }
  static uint32_t SumDwords(W v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  }
};

#if defined(__SSSE3__)
struct Ssse3 : Sse2 {
  // One byte shuffle widens and repeats the chroma samples.
  static W LoadWordsDoubled(const uint8_t* p) {
    int32_t bits;
    memcpy(&bits, p, sizeof(bits));
    const W spread = _mm_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1);
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(bits), spread);
  }
};
#endif

#if defined(__AVX2__)
struct Avx2 {
  using W = __m256i;
  using Narrower = Sse2;
  static constexpr bool kConvertsSamples = false;
  static constexpr uint32_t kPixels = 16;
  static constexpr uint32_t kSumPixels = 8;

  static W LoadWords(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static W LoadWordsDoubled(const uint8_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, v));
  }
  static W Words(int16_t value) { return _mm256_set1_epi16(value); }
  static W Dwords(int32_t value) { return _mm256_set1_epi32(value); }
  static W Add(W a, W b) { return _mm256_add_epi16(a, b); }
  static W Sub(W a, W b) { return _mm256_sub_epi16(a, b); }
  static W UnpackLo(W a, W b) { return _mm256_unpacklo_epi16(a, b); }
  static W UnpackHi(W a, W b) { return _mm256_unpackhi_epi16(a, b); }
  static W MulAdd(W acc, W pairs, W factors) {
    return _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, factors));
  }
  static W ShiftPack(W low, W high) {
    return _mm256_packs_epi32(_mm256_srai_epi32(low, 16), _mm256_srai_epi32(high, 16));
  }
  static constexpr int kPackedChannels[2][2] = {{0, 2}, {1, 3}};
  static W AddPackedSums(W sums, W packed) {
    return _mm256_add_epi64(sums, _mm256_sad_epu8(packed, _mm256_setzero_si256()));
  }
  static void StoreQwords(uint64_t* out, W v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

  template <bool kCount>
  static void StoreBgra(uint8_t* out, W b, W g, W r, W a, W (&sums)[2]) {
    const W br = _mm256_packus_epi16(b, r);
    const W ga = _mm256_packus_epi16(g, a);
    if (kCount) {
      sums[0] = AddPackedSums(sums[0], br);
      sums[1] = AddPackedSums(sums[1], ga);
    }
    const W bg = _mm256_unpacklo_epi8(br, ga);
    const W ra = _mm256_unpackhi_epi8(br, ga);
    // Lane 0 holds pixels 0-7, lane 1 pixels 8-15: first = {0-3, 8-11}, second = {4-7, 12-15}.
    const W first = _mm256_unpacklo_epi16(bg, ra);
    const W second = _mm256_unpackhi_epi16(bg, ra);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
  }

  static W LoadBytes(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static W EvenBytes(W v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
  static W OddBytes(W v) { return _mm256_srli_epi16(v, 8); }
  static W Zero() { return _mm256_setzero_si256(); }
  static W AddDwords(W a, W b) { return _mm256_add_epi32(a, b); }
  static W EvenWords(W v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
  static W OddWords(W v) { return _mm256_srli_epi32(v, 16); }
  static uint32_t SumDwords(W v) {
    return Sse2::SumDwords(_mm_add_epi32(_mm256_extracti128_si256(v, 0), _mm256_extracti128_si256(v, 1)));
  }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
struct Avx512 {
  using W = __m512i;
  using Narrower = Avx2;
  static constexpr bool kConvertsSamples = false;
  static constexpr uint32_t kPixels = 32;
  static constexpr uint32_t kSumPixels = 16;
  // Shifts and extracts use their zero-masked forms: GCC 12 warns about the
  // undefined register that the unmasked forms pass on.
  static constexpr __mmask16 kAll16 = 0xFFFF;
  static constexpr __mmask32 kAll32 = 0xFFFFFFFF;
  static constexpr __mmask8 kAll8 = 0xFF;

  static W LoadWords(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static W LoadWordsDoubled(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm512_cvtepu8_epi16(_mm256_set_m128i(_mm_unpackhi_epi8(v, v), _mm_unpacklo_epi8(v, v)));
  }
  static W Words(int16_t value) { return _mm512_set1_epi16(value); }
  static W Dwords(int32_t value) { return _mm512_set1_epi32(value); }
  static W Add(W a, W b) { return _mm512_add_epi16(a, b); }
  static W Sub(W a, W b) { return _mm512_sub_epi16(a, b); }
  static W UnpackLo(W a, W b) { return _mm512_unpacklo_epi16(a, b); }
  static W UnpackHi(W a, W b) { return _mm512_unpackhi_epi16(a, b); }
  static W MulAdd(W acc, W pairs, W factors) {
    return _mm512_add_epi32(acc, _mm512_madd_epi16(pairs, factors));
  }
  static W ShiftPack(W low, W high) {
    return _mm512_packs_epi32(_mm512_maskz_srai_epi32(kAll16, low, 16),
                              _mm512_maskz_srai_epi32(kAll16, high, 16));
  }
  static constexpr int kPackedChannels[2][2] = {{0, 2}, {1, 3}};
  static W AddPackedSums(W sums, W packed) {
    return _mm512_add_epi64(sums, _mm512_sad_epu8(packed, _mm512_setzero_si512()));
  }
  static void StoreQwords(uint64_t* out, W v) { _mm512_storeu_si512(out, v); }

  template <bool kCount>
  static void StoreBgra(uint8_t* out, W b, W g, W r, W a, W (&sums)[2]) {
    const W br = _mm512_packus_epi16(b, r);
    const W ga = _mm512_packus_epi16(g, a);
    if (kCount) {
      sums[0] = AddPackedSums(sums[0], br);
      sums[1] = AddPackedSums(sums[1], ga);
    }
    const W bg = _mm512_unpacklo_epi8(br, ga);
    const W ra = _mm512_unpackhi_epi8(br, ga);
    // Lane k holds pixels 8k..8k+7: first = {0-3, 8-11, 16-19, 24-27}, second the rest.
    const W first = _mm512_unpacklo_epi16(bg, ra);
    const W second = _mm512_unpackhi_epi16(bg, ra);
    const W lowHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const W highHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(first, lowHalf, second));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(first, highHalf, second));
  }

  static W LoadBytes(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static W EvenBytes(W v) { return _mm512_and_si512(v, _mm512_set1_epi16(0x00FF)); }
  static W OddBytes(W v) { return _mm512_maskz_srli_epi16(kAll32, v, 8); }
  static W Zero() { return _mm512_setzero_si512(); }
  static W AddDwords(W a, W b) { return _mm512_add_epi32(a, b); }
  static W EvenWords(W v) { return _mm512_and_si512(v, _mm512_set1_epi32(0xFFFF)); }
  static W OddWords(W v) { return _mm512_maskz_srli_epi32(kAll16, v, 16); }
  static uint32_t SumDwords(W v) {
    return Avx2::SumDwords(_mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(kAll8, v, 0),
                                            _mm512_maskz_extracti64x4_epi64(kAll8, v, 1)));
  }
};
#endif

#if defined(__AVX512VBMI__) && defined(__AVX512VNNI__)
// With byte permutes and fused multiply-adds, a block goes straight from the
// sample bytes to the (Y, chroma) word pairs, the integer parts join the
// fractions in the multiply-adds, and one permute interleaves the output.
struct Avx512Vbmi : Avx512 {
  static constexpr bool kConvertsSamples = true;
  static constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;
  // Here the packed registers are (B, G) and (R, A).
  static constexpr int kPackedChannels[2][2] = {{0, 1}, {2, 3}};

  // Byte indexes that build the (Y, chroma) pairs for ShiftPack: the low
  // register's dword d holds pixel 8 (d / 4) + d % 4, the high one 4 more.
  struct PairIndexes {
    alignas(64) uint8_t low[64];
    alignas(64) uint8_t high[64];
  };
  static constexpr PairIndexes MakePairIndexes(bool subsampled) {
    PairIndexes indexes{};
    for (int half = 0; half < 2; ++half) {
      uint8_t* table = half ? indexes.high : indexes.low;
      for (int i = 0; i < 64; i += 2) {
        const int word = i / 2, dword = word / 2;
        const int pixel = (dword / 4) * 8 + half * 4 + dword % 4;
        table[i] = static_cast<uint8_t>(word % 2 == 0 ? pixel : 64 + (subsampled ? pixel / 2 : pixel));
      }
    }
    return indexes;
  }
  // From BG = packus(B, G) and RA = packus(R, A), whose lane k holds pixels
  // 8k..8k+7 as eight bytes of the first channel and eight of the second, the
  // bytes of pixels 0-15 (first) and 16-31 (second) in B, G, R, A order.
  struct OutputIndexes {
    alignas(64) uint8_t first[64];
    alignas(64) uint8_t second[64];
  };
  static constexpr OutputIndexes MakeOutputIndexes() {
    OutputIndexes indexes{};
    for (int pixel = 0; pixel < 32; ++pixel) {
      uint8_t* table = pixel < 16 ? indexes.first : indexes.second;
      const int lane = pixel / 8, k = pixel % 8, at = 4 * (pixel % 16);
      table[at + 0] = static_cast<uint8_t>(lane * 16 + k);
      table[at + 1] = static_cast<uint8_t>(lane * 16 + 8 + k);
      table[at + 2] = static_cast<uint8_t>(64 + lane * 16 + k);
      table[at + 3] = static_cast<uint8_t>(64 + lane * 16 + 8 + k);
    }
    return indexes;
  }

  // Plain loads: masked loads from memory that is not cached run much slower.
  static W Load32(const uint8_t* p) {
    return _mm512_maskz_inserti64x4(kAll8, _mm512_setzero_si512(),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 0);
  }
  static W Load16(const uint8_t* p) {
    return _mm512_maskz_inserti32x4(kAll16, _mm512_setzero_si512(),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0);
  }
  static W Fma(W acc, W pairs, int32_t factors) {
    return _mm512_dpwssd_epi32(acc, pairs, _mm512_set1_epi32(factors));
  }
  // (bias + fraction products) >> 16, plus the integer part's products.
  static W Channel(W fraction, W pairs, int32_t integerFactors) {
    return Fma(_mm512_maskz_srai_epi32(kAll16, fraction, 16), pairs, integerFactors);
  }

  template <bool kSubsampled, bool kAlpha, bool kCount>
  static void ConvertSamples(uint8_t* out, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                             const uint8_t* alphaRow, W (&sums)[2]) {
    static constexpr PairIndexes kPairs = MakePairIndexes(kSubsampled);
    static constexpr OutputIndexes kOutput = MakeOutputIndexes();
    const W y = Load32(yRow);
    const W u = kSubsampled ? Load16(uRow) : Load32(uRow);
    const W v = kSubsampled ? Load16(vRow) : Load32(vRow);
    const W pairLow = _mm512_load_si512(kPairs.low);
    const W pairHigh = _mm512_load_si512(kPairs.high);
    const W yuLow = _mm512_maskz_permutex2var_epi8(kEvenBytes, y, pairLow, u);
    const W yuHigh = _mm512_maskz_permutex2var_epi8(kEvenBytes, y, pairHigh, u);
    const W yvLow = _mm512_maskz_permutex2var_epi8(kEvenBytes, y, pairLow, v);
    const W yvHigh = _mm512_maskz_permutex2var_epi8(kEvenBytes, y, pairHigh, v);

    const W biasB = _mm512_set1_epi32(kBiasB), biasG = _mm512_set1_epi32(kBiasG), biasR = _mm512_set1_epi32(kBiasR);
    const int32_t fractionB = FactorPair(10747, 1179), integerB = FactorPair(1, 2);
    const int32_t fractionGu = FactorPair(10747, -25624), fractionGv = FactorPair(0, 12256);
    const int32_t integerG = FactorPair(1, -1);
    const int32_t fractionR = FactorPair(10747, -26477), integerR = FactorPair(1, 2);
    const W b = _mm512_packs_epi32(Channel(Fma(biasB, yuLow, fractionB), yuLow, integerB),
                                   Channel(Fma(biasB, yuHigh, fractionB), yuHigh, integerB));
    const W g = _mm512_packs_epi32(Channel(Fma(Fma(biasG, yuLow, fractionGu), yvLow, fractionGv), yvLow, integerG),
                                   Channel(Fma(Fma(biasG, yuHigh, fractionGu), yvHigh, fractionGv), yvHigh, integerG));
    const W r = _mm512_packs_epi32(Channel(Fma(biasR, yvLow, fractionR), yvLow, integerR),
                                   Channel(Fma(biasR, yvHigh, fractionR), yvHigh, integerR));
    const W alpha = kAlpha ? LoadWords(alphaRow) : Words(255);

    const W bg = _mm512_packus_epi16(b, g);
    const W ra = _mm512_packus_epi16(r, alpha);
    if (kCount) {
      sums[0] = AddPackedSums(sums[0], bg);
      sums[1] = AddPackedSums(sums[1], ra);
    }
    _mm512_storeu_si512(out, _mm512_permutex2var_epi8(bg, _mm512_load_si512(kOutput.first), ra));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi8(bg, _mm512_load_si512(kOutput.second), ra));
  }
};
#endif

// ---------------------------------------------------------------------------
// Conversion.

// The byte sums of the pixels that the vector blocks stored, kept as 64-bit
// lane sums of the packed channel registers until the rows are done.
template <class V>
struct PackedSums {
  typename V::W lanes[2] = {V::Zero(), V::Zero()};

  // Adds the sums into sums[4] (B, G, R, A), modulo 2^32.
  void AddTo(uint32_t sums[4]) const {
    constexpr size_t kQwords = sizeof(typename V::W) / 8;
    for (int i = 0; i < 2; ++i) {
      uint64_t qwords[kQwords];
      V::StoreQwords(qwords, lanes[i]);
      for (size_t j = 0; j < kQwords; ++j) sums[V::kPackedChannels[i][j & 1]] += static_cast<uint32_t>(qwords[j]);
    }
  }
};

// Adds the bytes of pixels [begin, end) of an output row into sums (B, G, R, A).
inline void AddStoredBytes(const uint8_t* out, uint32_t begin, uint32_t end, uint32_t sums[4]) {
  for (uint32_t x = begin; x < end; ++x) {
    for (int channel = 0; channel < 4; ++channel) sums[channel] += out[4 * static_cast<size_t>(x) + channel];
  }
}

// Converts kPixels pixels from their samples as words (chroma already one per
// pixel) and stores them as BGRA.
template <class V, bool kCount>
inline void ConvertBlock(uint8_t* out, typename V::W y, typename V::W u, typename V::W v,
                         typename V::W alpha, PackedSums<V>& sums) {
  using W = typename V::W;
  const W yuLow = V::UnpackLo(y, u), yuHigh = V::UnpackHi(y, u);
  const W yvLow = V::UnpackLo(y, v), yvHigh = V::UnpackHi(y, v);

  const W factorsB = V::Dwords(FactorPair(10747, 1179));
  const W biasB = V::Dwords(kBiasB);
  const W b = V::Add(V::ShiftPack(V::MulAdd(biasB, yuLow, factorsB), V::MulAdd(biasB, yuHigh, factorsB)),
                     V::Add(y, V::Add(u, u)));

  const W factorsGu = V::Dwords(FactorPair(10747, -25624));
  const W factorsGv = V::Dwords(FactorPair(0, 12256));
  const W biasG = V::Dwords(kBiasG);
  const W g = V::Add(V::ShiftPack(V::MulAdd(V::MulAdd(biasG, yuLow, factorsGu), yvLow, factorsGv),
                                  V::MulAdd(V::MulAdd(biasG, yuHigh, factorsGu), yvHigh, factorsGv)),
                     V::Sub(y, v));

  const W factorsR = V::Dwords(FactorPair(10747, -26477));
  const W biasR = V::Dwords(kBiasR);
  const W r = V::Add(V::ShiftPack(V::MulAdd(biasR, yvLow, factorsR), V::MulAdd(biasR, yvHigh, factorsR)),
                     V::Add(y, V::Add(v, v)));

  V::template StoreBgra<kCount>(out, b, g, r, alpha, sums.lanes);
}

template <bool kSubsampled, bool kAlpha>
inline void ConvertScalarPixels(uint8_t* out, const uint8_t* yRow, const uint8_t* uRow,
                                const uint8_t* vRow, const uint8_t* alphaRow, uint32_t begin,
                                uint32_t end) {
  for (uint32_t x = begin; x < end; ++x) {
    const uint32_t chroma = kSubsampled ? x >> 1 : x;
    ConvertPixel(out + 4 * static_cast<size_t>(x), yRow[x], uRow[chroma], vRow[chroma],
                 kAlpha ? alphaRow[x] : 255);
  }
}

// Converts pixels [0, width) of one row, width >= V::kPixels (and even when
// subsampled, so every block starts on a chroma pair). Reads nothing past the
// row: a width that is no multiple of kPixels ends with a block that overlaps
// the one before it, rewriting some pixels with the same values; that block is
// not counted. Returns the number of pixels counted into `sums`.
template <class V, bool kSubsampled, bool kAlpha, bool kCount>
inline uint32_t ConvertSpan(uint8_t* out, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                            const uint8_t* alphaRow, uint32_t width, PackedSums<V>& sums) {
  using W = typename V::W;
  auto convertAt = [&](uint32_t x, auto count) {
    constexpr bool kCountBlock = decltype(count)::value;
    if constexpr (V::kConvertsSamples) {
      V::template ConvertSamples<kSubsampled, kAlpha, kCountBlock>(
          out + 4 * static_cast<size_t>(x), yRow + x, uRow + (kSubsampled ? x / 2 : x),
          vRow + (kSubsampled ? x / 2 : x), kAlpha ? alphaRow + x : nullptr, sums.lanes);
    } else {
      const W y = V::LoadWords(yRow + x);
      const W u = kSubsampled ? V::LoadWordsDoubled(uRow + x / 2) : V::LoadWords(uRow + x);
      const W v = kSubsampled ? V::LoadWordsDoubled(vRow + x / 2) : V::LoadWords(vRow + x);
      const W alpha = kAlpha ? V::LoadWords(alphaRow + x) : V::Words(255);
      ConvertBlock<V, kCountBlock>(out + 4 * static_cast<size_t>(x), y, u, v, alpha, sums);
    }
  };
  uint32_t x = 0;
  for (; x + V::kPixels <= width; x += V::kPixels) convertAt(x, std::integral_constant<bool, kCount>());
  if (x < width) convertAt(width - V::kPixels, std::false_type());
  return x;
}

// Converts one row; with kCount adds its output bytes into `sums` (vector
// blocks) and `byteSums` (B, G, R, A: the pixels no counted block covers).
template <class V, bool kSubsampled, bool kAlpha, bool kCount>
inline void ConvertRow(uint8_t* out, const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                       const uint8_t* alphaRow, uint32_t width, PackedSums<V>& sums, uint32_t byteSums[4]) {
  // With subsampled chroma an odd width's last pixel has a chroma sample of its
  // own; it is converted on its own below.
  const uint32_t vectorWidth = kSubsampled ? (width & ~1u) : width;
  uint32_t counted = 0;
  if (vectorWidth >= V::kPixels) {
    counted = ConvertSpan<V, kSubsampled, kAlpha, kCount>(out, yRow, uRow, vRow, alphaRow, vectorWidth, sums);
    ConvertScalarPixels<kSubsampled, kAlpha>(out, yRow, uRow, vRow, alphaRow, vectorWidth, width);
  } else if constexpr (!std::is_void_v<typename V::Narrower>) {
    PackedSums<typename V::Narrower> unused;
    ConvertRow<typename V::Narrower, kSubsampled, kAlpha, false>(out, yRow, uRow, vRow, alphaRow, width, unused,
                                                                 nullptr);
  } else {
    ConvertScalarPixels<kSubsampled, kAlpha>(out, yRow, uRow, vRow, alphaRow, 0, width);
  }
  if (kCount) AddStoredBytes(out, counted, width, byteSums);
}

// Converts the picture; with kCount adds the output's byte sums into
// sums[4] (B, G, R, A). With subsampled chroma, pixel row y uses chroma row
// min(y >> 1, last chroma row): the row the scalar reference reaches by moving
// on after each odd row while another chroma row exists.
template <class V, bool kSubsampled, bool kAlpha, bool kCount>
void ConvertRows(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  const uint32_t width = picture.width;
  const uint32_t lastChromaRow = picture.height >= 2 ? (picture.height >> 1) - 1 : 0;
  PackedSums<V> packedSums;
  uint32_t byteSums[4] = {0, 0, 0, 0};
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint32_t chromaRow = kSubsampled ? std::min(y >> 1, lastChromaRow) : y;
    ConvertRow<V, kSubsampled, kAlpha, kCount>(
        pixels + static_cast<size_t>(y) * width * 4, picture.yPlane + static_cast<size_t>(y) * picture.yStride,
        picture.uPlane + static_cast<size_t>(chromaRow) * picture.uStride,
        picture.vPlane + static_cast<size_t>(chromaRow) * picture.vStride,
        kAlpha ? picture.alphaPlane + static_cast<size_t>(y) * picture.alphaStride : nullptr, width, packedSums,
        byteSums);
  }
  if (kCount) {
    packedSums.AddTo(sums);
    for (int channel = 0; channel < 4; ++channel) sums[channel] += byteSums[channel];
  }
}

template <class V, bool kCount>
void ConvertPicture(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  const bool subsampled = picture.chromaShift != 0;
  const bool alpha = picture.alphaPlane != nullptr;
  if (subsampled && alpha) ConvertRows<V, true, true, kCount>(pixels, picture, sums);
  else if (subsampled) ConvertRows<V, true, false, kCount>(pixels, picture, sums);
  else if (alpha) ConvertRows<V, false, true, kCount>(pixels, picture, sums);
  else ConvertRows<V, false, false, kCount>(pixels, picture, sums);
}

// Converts the picture; with sums (not null) also adds the output's byte sums
// (B, G, R, A) into it, taken from the bytes as they are stored.
template <class V>
void ConvertPictureVector(uint8_t* pixels, const YuvPicture& picture, uint32_t sums[4]) {
  if (sums) {
    ConvertPicture<V, true>(pixels, picture, sums);
  } else {
    ConvertPicture<V, false>(pixels, picture, sums);
  }
}

// ---------------------------------------------------------------------------
// Channel sums. Seen as 16-bit words, a BGRA pixel is (B | G << 8, R | A << 8):
// the even bytes give words B and R, the odd bytes words G and A. Those are
// added in 16-bit lanes for up to 257 vectors (257 * 255 = 65535), then moved
// into 32-bit lanes, which wrap modulo 2^32 exactly as 32-bit sums do.
template <class V>
void SumChannelsVector(const uint8_t* pixels, uint32_t count, uint32_t sums[4]) {
  using W = typename V::W;
  constexpr uint32_t kVectorsPerRound = 256;
  W sumB = V::Zero(), sumG = V::Zero(), sumR = V::Zero(), sumA = V::Zero();
  uint32_t pixel = 0;
  while (count - pixel >= V::kSumPixels) {
    W evenWords = V::Zero(), oddWords = V::Zero();
    for (uint32_t i = 0; i < kVectorsPerRound && count - pixel >= V::kSumPixels; ++i, pixel += V::kSumPixels) {
      const W bytes = V::LoadBytes(pixels + 4 * static_cast<size_t>(pixel));
      evenWords = V::Add(evenWords, V::EvenBytes(bytes));
      oddWords = V::Add(oddWords, V::OddBytes(bytes));
    }
    sumB = V::AddDwords(sumB, V::EvenWords(evenWords));
    sumR = V::AddDwords(sumR, V::OddWords(evenWords));
    sumG = V::AddDwords(sumG, V::EvenWords(oddWords));
    sumA = V::AddDwords(sumA, V::OddWords(oddWords));
  }
  uint32_t b = V::SumDwords(sumB), g = V::SumDwords(sumG), r = V::SumDwords(sumR), a = V::SumDwords(sumA);
  for (; pixel < count; ++pixel) {
    const uint8_t* p = pixels + 4 * static_cast<size_t>(pixel);
    b += p[0];
    g += p[1];
    r += p[2];
    a += p[3];
  }
  sums[0] += b;
  sums[1] += g;
  sums[2] += r;
  sums[3] += a;
}

}  // namespace
