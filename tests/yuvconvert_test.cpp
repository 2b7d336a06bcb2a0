// YUV-to-BGRA conversion: the per-pixel formula and chroma addressing against
// an evaluation written here independently (64-bit floor division, chroma row
// by formula rather than by walking pointers), and every vector path against
// the scalar reference byte for byte. Planes and outputs are allocated exactly
// sized, so a sanitizer build catches any read or write outside them.
#include "yuvconvert.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "leakcheck.h"

namespace {

using yuvconvert::Isa;

// Lists the paths this machine can run. The tests loop over the result, so a path the processor
// lacks is skipped rather than reported.
std::vector<Isa> SupportedIsas() {
  std::vector<Isa> isas;
  for (Isa isa : yuvconvert::kAllIsas) {
    if (yuvconvert::IsSupported(isa)) isas.push_back(isa);
  }
  return isas;
}

// --- independent evaluation --------------------------------------------------

uint8_t ToByte(int64_t numerator) {
  // floor(numerator / 65536), then clamped to 0..255.
  const int64_t quotient = numerator >= 0 ? numerator / 65536 : -((-numerator + 65535) / 65536);
  // The quotient has to be clamped before it is narrowed, or 256 would become 0. C++ division
  // rounds towards zero, so negatives take the other branch above: -1 gives -1, not 0, before the
  // clamp.
  return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, quotient)));
}

// Members stand in output byte order. Expected copies the struct as four raw bytes, so it must
// stay four single bytes without anything between them.
struct Bgra {
  uint8_t b, g, r, a;
};

// Factors are scaled by 65536, and 32768 is half a unit, so the floor in ToByte rounds to the
// nearest value. Y 126 with neutral chroma: 110 * 76283 + 32768 = 8,423,898, which divided by
// 65536 is 128.5 and gives 128. U does not reach red, nor V blue.
Bgra ExpectedPixel(int y, int u, int v, uint8_t alpha) {
  const int64_t c = y - 16, d = u - 128, e = v - 128;
  return {ToByte(76283 * c + 132251 * d + 32768), ToByte(76283 * c - 25624 * d - 53280 * e + 32768),
          ToByte(76283 * c + 104595 * e + 32768), alpha};
}

// A picture with planes of exactly the size the conversion may read: the last
// row of each plane has no padding behind it.
struct Picture {
  // `chromaShift` 0 means chroma planes of full size, 1 means halved in both directions.
  uint32_t width = 0, height = 0, chromaShift = 0;
  bool hasAlpha = false;
  uint32_t yStride = 0, chromaStride = 0, alphaStride = 0;
  std::vector<uint8_t> y, u, v, alpha;

  // Rounds up: a width of 3 has 2 chroma samples per row, the second for column 2 alone.
  uint32_t ChromaWidth() const { return chromaShift ? (width + 1) >> 1 : width; }
  // Rounds down, unlike the width, but keeps at least one row: heights 1, 3 and 5 have 1, 1 and 2
  // chroma rows.
  uint32_t ChromaRows() const { return chromaShift ? std::max(1u, height >> 1) : height; }
  // Null tells the converter that the picture is opaque. An empty vector's data() need not be
  // null, so `hasAlpha` decides.
  const uint8_t* Alpha() const { return hasAlpha ? alpha.data() : nullptr; }

  // The chroma row that pixel row `row` uses, by formula.
  uint32_t ChromaRowOf(uint32_t row) const {
    // The clamp matters for odd heights: row 4 of 5 would ask for chroma row 2, but the last one
    // is 1.
    return chromaShift ? std::min(row >> 1, ChromaRows() - 1) : row;
  }
  // Needs no clamp, because the chroma width is rounded up: column 2 of 3 gives 1, the last
  // sample.
  uint32_t ChromaColumnOf(uint32_t column) const { return chromaShift ? column >> 1 : column; }

  // Builds the whole output by formula, pixel by pixel. Output rows are packed at width * 4 bytes,
  // while the planes are read through their strides.
  std::vector<uint8_t> Expected() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (uint32_t row = 0; row < height; ++row) {
      for (uint32_t column = 0; column < width; ++column) {
        // One index serves U and V, since both planes share `chromaStride`.
        const size_t chroma = static_cast<size_t>(ChromaRowOf(row)) * chromaStride + ChromaColumnOf(column);
        const uint8_t a = hasAlpha ? alpha[static_cast<size_t>(row) * alphaStride + column] : 255;
        const Bgra p = ExpectedPixel(y[static_cast<size_t>(row) * yStride + column], u[chroma], v[chroma], a);
        memcpy(&pixels[(static_cast<size_t>(row) * width + column) * 4], &p, 4);
      }
    }
    return pixels;
  }
};

// The last row counts without its stride: stride 14, 5 bytes and 3 rows make 33 bytes. Zero rows
// are answered first because `rows - 1` would wrap around.
size_t PlaneBytes(uint32_t stride, uint32_t rowBytes, uint32_t rows) {
  return rows == 0 ? 0 : static_cast<size_t>(stride) * (rows - 1) + rowBytes;
}

// `padding` > 0 makes every stride larger than its row, each by another amount.
Picture MakePicture(uint32_t width, uint32_t height, uint32_t chromaShift, bool hasAlpha, uint32_t padding,
                    uint32_t seed) {
  Picture p;
  p.width = width;
  p.height = height;
  p.chromaShift = chromaShift;
  p.hasAlpha = hasAlpha;
  // For width 10, full-size chroma and padding 9 the strides are 19, 22 and 26, so a path that
  // steps one plane by another's stride gives wrong pixels.
  p.yStride = width + padding;
  p.chromaStride = p.ChromaWidth() + (padding ? padding + 3 : 0);
  p.alphaStride = width + (padding ? padding + 7 : 0);
  // Seeded by the caller, so each run and each failure sees the same bytes.
  std::mt19937 random(seed);
  auto fill = [&](std::vector<uint8_t>& plane, size_t bytes) {
    plane.resize(bytes);
    for (uint8_t& sample : plane) sample = static_cast<uint8_t>(random());
  };
  fill(p.y, PlaneBytes(p.yStride, width, height));
  fill(p.u, PlaneBytes(p.chromaStride, p.ChromaWidth(), p.ChromaRows()));
  fill(p.v, PlaneBytes(p.chromaStride, p.ChromaWidth(), p.ChromaRows()));
  // Filled last, so the same size and seed give the same Y, U and V with or without alpha.
  if (hasAlpha) fill(p.alpha, PlaneBytes(p.alphaStride, width, height));
  return p;
}

struct Converted {
  std::vector<uint8_t> pixels;
  // Preset to -1, which no average can be, so a channel left unwritten stands out.
  float averageColor[4] = {-1, -1, -1, -1};
};

// Runs one path into a buffer of exactly the output size. Both chroma planes get the same stride,
// and the alpha stride is passed even when the alpha pointer is null.
Converted Convert(Isa isa, const Picture& p) {
  Converted out;
  out.pixels.resize(static_cast<size_t>(p.width) * p.height * 4);
  yuvconvert::ConvertWith(isa, out.pixels.data(), out.averageColor, p.y.data(), p.yStride, p.u.data(),
                          p.chromaStride, p.v.data(), p.chromaStride, p.Alpha(), p.alphaStride, p.width,
                          p.height, p.chromaShift);
  return out;
}

// Mean of each byte over the pixels, as R, G, B, A, divided by 255.
std::vector<double> MeanColor(const std::vector<uint8_t>& pixels) {
  // Summed in double, which holds these whole numbers exactly and does not wrap at 32 bits. The
  // sums follow the bytes B, G, R, A, so the return picks index 2 first to give red. At least one
  // pixel is needed, as the count is a divisor.
  double sums[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < pixels.size(); ++i) sums[i % 4] += pixels[i];
  const double count = static_cast<double>(pixels.size() / 4);
  return {sums[2] / count / 255, sums[1] / count / 255, sums[0] / count / 255, sums[3] / count / 255};
}

// Padding is passed in because Picture keeps only the strides made from it.
std::string Describe(Isa isa, const Picture& p, uint32_t padding) {
  return std::string(yuvconvert::IsaName(isa)) + " " + std::to_string(p.width) + "x" +
         std::to_string(p.height) + " shift " + std::to_string(p.chromaShift) +
         (p.hasAlpha ? " alpha" : " opaque") + " padding " + std::to_string(padding);
}

// First differing pixel, for a readable failure.
std::string FirstDifference(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                            uint32_t width) {
  // Meant for two buffers already found unequal. It indexes both by the length of `actual`, so
  // `expected` must not be shorter; when no byte differs, the length is the one difference left.
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      const size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(actual[i]) + " != " + std::to_string(expected[i]);
    }
  }
  return "sizes differ";
}

class YuvConvertTest : public LeakCheckedTest {};

// --- the formula ---------------------------------------------------------------

TEST_F(YuvConvertTest, ValueTable_EveryPathAndWidth) {
  // Inputs first, then the expected bytes in output order, blue before red. In the row (81, 90,
  // 240) red comes to 254.9 with the rounding half already added, so 254 is right and not 255.
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
      {0, 128, 128, 0, 0, 0},         {255, 128, 128, 255, 255, 255}, {41, 240, 110, 255, 0, 0},
      {81, 90, 240, 0, 0, 254},       {145, 54, 34, 1, 255, 0},
  };
  // Widths that run scalar only, exactly one vector block of each size, and
  // blocks plus an overlapping last block and an odd last column.
  for (uint32_t width : {1u, 8u, 16u, 32u, 64u, 67u}) {
    for (uint32_t chromaShift : {0u, 1u}) {
      for (const Case& c : cases) {
        // Two rows, so with subsampling both share a single chroma row. The random content is
        // overwritten below with one colour for the whole picture.
        Picture p = MakePicture(width, 2, chromaShift, false, 0, 1);
        std::fill(p.y.begin(), p.y.end(), c.y);
        std::fill(p.u.begin(), p.u.end(), c.u);
        std::fill(p.v.begin(), p.v.end(), c.v);
        for (Isa isa : SupportedIsas()) {
          const Converted out = Convert(isa, p);
          for (size_t i = 0; i < out.pixels.size(); i += 4) {
            // The unary plus turns the bytes into ints, which print as numbers instead of
            // characters.
            ASSERT_EQ(out.pixels[i + 0], c.b) << Describe(isa, p, 0) << " yuv " << +c.y << "," << +c.u << "," << +c.v;
            ASSERT_EQ(out.pixels[i + 1], c.g) << Describe(isa, p, 0) << " yuv " << +c.y << "," << +c.u << "," << +c.v;
            ASSERT_EQ(out.pixels[i + 2], c.r) << Describe(isa, p, 0) << " yuv " << +c.y << "," << +c.u << "," << +c.v;
            ASSERT_EQ(out.pixels[i + 3], 255) << Describe(isa, p, 0);
          }
        }
      }
    }
  }
}

TEST_F(YuvConvertTest, EverySampleTriple_MatchesFormulaOnEveryPath) {
  // 256 pictures of 256 x 256 with full-size chroma: Y runs along x, U along y
  // and V is the picture's index, so together they hold all 2^24 triples.
  Picture p = MakePicture(256, 256, 0, false, 0, 1);
  const std::vector<Isa> isas = SupportedIsas();
  for (uint32_t vValue = 0; vValue < 256; ++vValue) {
    for (uint32_t row = 0; row < 256; ++row) {
      for (uint32_t column = 0; column < 256; ++column) {
        // Indexing by 256 is valid because the picture was made without padding, which makes each
        // stride equal to the width.
        p.y[row * 256 + column] = static_cast<uint8_t>(column);
        p.u[row * 256 + column] = static_cast<uint8_t>(row);
        p.v[row * 256 + column] = static_cast<uint8_t>(vValue);
      }
    }
    const std::vector<uint8_t> expected = p.Expected();
    for (Isa isa : isas) {
      const Converted out = Convert(isa, p);
      // Compared as a bool so that a failure prints one pixel from FirstDifference and not two
      // buffers of 262,144 bytes.
      ASSERT_TRUE(out.pixels == expected)
          << yuvconvert::IsaName(isa) << " V " << vValue << ": " << FirstDifference(out.pixels, expected, 256);
    }
  }
}

TEST_F(YuvConvertTest, AlphaByte_IsTheAlphaSampleOr255) {
  for (uint32_t chromaShift : {0u, 1u}) {
    for (bool hasAlpha : {false, true}) {
      const Picture p = MakePicture(45, 3, chromaShift, hasAlpha, 0, 7);
      for (Isa isa : SupportedIsas()) {
        const Converted out = Convert(isa, p);
        for (uint32_t row = 0; row < p.height; ++row) {
          for (uint32_t column = 0; column < p.width; ++column) {
            // Looked up through the alpha plane's own stride and at full resolution: alpha is not
            // halved when chroma is.
            const uint8_t expected = hasAlpha ? p.alpha[row * p.alphaStride + column] : 255;
            ASSERT_EQ(out.pixels[(row * p.width + column) * 4 + 3], expected)
                << Describe(isa, p, 0) << " at " << column << "," << row;
          }
        }
        if (!hasAlpha) {
          // Exact equality is meant: the mean of nothing but 255 must come out as 1.0 and not just
          // below it.
          EXPECT_EQ(out.averageColor[3], 1.0f) << Describe(isa, p, 0);
        }
      }
    }
  }
}

// --- chroma addressing ---------------------------------------------------------

TEST_F(YuvConvertTest, SubsampledChroma_RowForEachPixelRow) {
  struct Case {
    uint32_t height;
    std::vector<uint32_t> chromaRowOfPixelRow;
  };
  // Odd heights reuse the last chroma row; one pixel row uses the one chroma row.
  const Case cases[] = {
      {1, {0}}, {2, {0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 1, 1}}, {5, {0, 0, 1, 1, 1}}, {6, {0, 0, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    for (uint32_t width : {2u, 33u, 70u}) {
      Picture p = MakePicture(width, c.height, 1, false, 0, 3);
      // Checks the picture helper against the height first, so that the fills below reach the rows
      // the table speaks of.
      ASSERT_EQ(p.ChromaRows(), std::max(1u, c.height >> 1));
      // Y 16 and V 128 bring their terms to zero, which leaves blue depending on U alone.
      std::fill(p.y.begin(), p.y.end(), 16);
      std::fill(p.v.begin(), p.v.end(), 128);
      // Chroma row k has U = 128 + 20 (k + 1): blue 41, 82, 123 with Y 16.
      for (uint32_t k = 0; k < p.ChromaRows(); ++k) {
        std::fill_n(p.u.begin() + k * p.chromaStride, p.ChromaWidth(), static_cast<uint8_t>(148 + 20 * k));
      }
      for (Isa isa : SupportedIsas()) {
        const Converted out = Convert(isa, p);
        for (uint32_t row = 0; row < c.height; ++row) {
          // The chroma row comes from the table and not from ChromaRowOf, so a mistake in that
          // helper cannot hide here. U 148, 168 and 188 give blue 40, 81 and 121, far enough apart
          // that a wrong row shows.
          const uint8_t blue = ExpectedPixel(16, 148 + 20 * c.chromaRowOfPixelRow[row], 128, 255).b;
          for (uint32_t column = 0; column < width; ++column) {
            ASSERT_EQ(out.pixels[(row * width + column) * 4], blue)
                << Describe(isa, p, 0) << " at " << column << "," << row;
          }
        }
      }
    }
  }
}

TEST_F(YuvConvertTest, SubsampledChroma_OddWidthLastColumnHasItsOwnSample) {
  // Width 3: columns 0 and 1 share chroma sample 0, column 2 takes sample 1.
  for (uint32_t width : {3u, 35u, 67u}) {
    Picture p = MakePicture(width, 2, 1, false, 0, 5);
    std::fill(p.y.begin(), p.y.end(), 41);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    // With Y 41 this chroma gives pure blue, and it is set in the last sample alone. A path that
    // reused the sample before it would give the neighbour's grey, 29 in each channel.
    p.u[p.ChromaWidth() - 1] = 240;
    p.v[p.ChromaWidth() - 1] = 110;
    for (Isa isa : SupportedIsas()) {
      const Converted out = Convert(isa, p);
      for (uint32_t row = 0; row < 2; ++row) {
        const uint8_t* last = &out.pixels[(row * width + width - 1) * 4];
        const uint8_t* beforeLast = &out.pixels[(row * width + width - 2) * 4];
        EXPECT_EQ(last[0], 255) << Describe(isa, p, 0);
        EXPECT_EQ(last[1], 0) << Describe(isa, p, 0);
        EXPECT_EQ(last[2], 0) << Describe(isa, p, 0);
        // The column before belongs to the previous sample and must stay grey, so the last sample
        // may not spread to the left either.
        EXPECT_EQ(beforeLast[0], ExpectedPixel(41, 128, 128, 255).b) << Describe(isa, p, 0);
      }
    }
  }
}

// --- every path against the references on random planes -------------------------

TEST_F(YuvConvertTest, RandomPlanes_ScalarMatchesFormulaAndVectorsMatchScalar) {
  struct Size {
    uint32_t width, height;
  };
  // 335 small sizes and 6 larger ones, each in 8 variants of chroma, alpha and padding, make 2,728
  // pictures. The small widths cover each remainder a vector loop can leave up to 67 columns.
  std::vector<Size> sizes;
  for (uint32_t width = 1; width <= 67; ++width) {
    for (uint32_t height : {1u, 2u, 3u, 4u, 5u}) sizes.push_back({width, height});
  }
  for (Size size : {Size{638, 3}, Size{854, 5}, Size{1920, 2}, Size{1921, 3}, Size{4097, 1}, Size{96, 17}}) {
    sizes.push_back(size);
  }
  const std::vector<Isa> isas = SupportedIsas();
  // Raised for each picture, so no two share their data and a failing one can still be made again.
  uint32_t seed = 100;
  for (Size size : sizes) {
    for (uint32_t chromaShift : {0u, 1u}) {
      for (bool hasAlpha : {false, true}) {
        for (uint32_t padding : {0u, 9u}) {
          const Picture p = MakePicture(size.width, size.height, chromaShift, hasAlpha, padding, ++seed);
          // The scalar path is checked against the formula first; after that it can stand as the
          // reference for the others.
          const Converted reference = Convert(Isa::kScalar, p);
          const std::vector<uint8_t> expected = p.Expected();
          ASSERT_TRUE(reference.pixels == expected)
              << Describe(Isa::kScalar, p, padding) << ": " << FirstDifference(reference.pixels, expected, p.width);
          const std::vector<double> mean = MeanColor(expected);
          for (int channel = 0; channel < 4; ++channel) {
            // A tolerance is needed here, because the converter's result is a float and the mean
            // was computed in double by other steps.
            ASSERT_NEAR(reference.averageColor[channel], mean[channel], 1e-6) << Describe(Isa::kScalar, p, padding);
          }
          for (Isa isa : isas) {
            const Converted out = Convert(isa, p);
            ASSERT_TRUE(out.pixels == reference.pixels)
                << Describe(isa, p, padding) << ": " << FirstDifference(out.pixels, reference.pixels, p.width);
            // Among the paths the floats must agree bit for bit. That holds when each path reaches
            // the same integer sums and finishes with the same arithmetic, so a path may not
            // average in floating point as it goes.
            ASSERT_EQ(0, memcmp(out.averageColor, reference.averageColor, sizeof(out.averageColor)))
                << Describe(isa, p, padding);
            // The variant without an average is a separate entry point and has to write the same
            // pixels.
            std::vector<uint8_t> pixelsOnly(reference.pixels.size());
            yuvconvert::ConvertPixelsWith(isa, pixelsOnly.data(), p.y.data(), p.yStride, p.u.data(), p.chromaStride,
                                          p.v.data(), p.chromaStride, p.Alpha(), p.alphaStride, p.width, p.height,
                                          p.chromaShift);
            ASSERT_TRUE(pixelsOnly == reference.pixels) << "pixels only, " << Describe(isa, p, padding);
          }
        }
      }
    }
  }
}

TEST_F(YuvConvertTest, ConvertYuvToBgra_UsesASupportedPathWithTheSameResult) {
  EXPECT_TRUE(yuvconvert::IsSupported(yuvconvert::Best()));
  // The choice must not change between calls.
  EXPECT_EQ(yuvconvert::Best(), yuvconvert::Best());
  for (uint32_t chromaShift : {0u, 1u}) {
    for (bool hasAlpha : {false, true}) {
      // Odd in both directions and wider than a vector, so whichever path is chosen also meets its
      // row ends.
      const Picture p = MakePicture(101, 7, chromaShift, hasAlpha, 0, 11);
      const Converted reference = Convert(Isa::kScalar, p);
      Converted out;
      out.pixels.resize(reference.pixels.size());
      ConvertYuvToBgra(out.pixels.data(), out.averageColor, p.y.data(), p.yStride, p.u.data(), p.chromaStride,
                       p.v.data(), p.chromaStride, p.Alpha(), p.alphaStride, p.width, p.height, p.chromaShift);
      EXPECT_TRUE(out.pixels == reference.pixels) << Describe(yuvconvert::Best(), p, 0);
      EXPECT_EQ(0, memcmp(out.averageColor, reference.averageColor, sizeof(out.averageColor)));
    }
  }
}

TEST_F(YuvConvertTest, ScalarRowLoops_MatchTheirLayoutAndAlpha) {
  // The four reference row loops called directly (the front end only picks one).
  for (uint32_t chromaShift : {0u, 1u}) {
    for (bool hasAlpha : {false, true}) {
      const Picture p = MakePicture(13, 5, chromaShift, hasAlpha, 4, 17);
      std::vector<uint8_t> pixels(p.width * p.height * 4);
      // The variants without alpha take no alpha plane at all and must write 255 themselves, which
      // the comparison with Expected covers.
      if (chromaShift && hasAlpha) {
        ConvertYuv420AlphaToBgra(pixels.data(), p.y.data(), p.yStride, p.u.data(), p.chromaStride, p.v.data(),
                                 p.chromaStride, p.alpha.data(), p.alphaStride, p.width, p.height);
      } else if (chromaShift) {
        ConvertYuv420ToBgra(pixels.data(), p.y.data(), p.yStride, p.u.data(), p.chromaStride, p.v.data(),
                            p.chromaStride, p.width, p.height);
      } else if (hasAlpha) {
        ConvertYuv444AlphaToBgra(pixels.data(), p.y.data(), p.yStride, p.u.data(), p.chromaStride, p.v.data(),
                                 p.chromaStride, p.alpha.data(), p.alphaStride, p.width, p.height);
      } else {
        ConvertYuv444ToBgra(pixels.data(), p.y.data(), p.yStride, p.u.data(), p.chromaStride, p.v.data(),
                            p.chromaStride, p.width, p.height);
      }
      EXPECT_TRUE(pixels == p.Expected()) << Describe(Isa::kScalar, p, 4);
    }
  }
}

// --- average colour -------------------------------------------------------------

float AverageOf(uint32_t sum, uint32_t count) {
  // Repeats the arithmetic the tests expect: the sum times 1/255, times the reciprocal of the
  // count, in double, with one rounding to float at the end. Dividing instead could differ in the
  // last bit, and the results are compared exactly.
  return static_cast<float>((sum * 0.00392156862745098) * (1.0 / count));
}

TEST_F(YuvConvertTest, AverageColor_ChannelOrderAndArithmetic) {
  struct Case {
    const char* name;
    // Input bytes are B, G, R, A while the results are R, G, B, A. In the last row red is 30 + 70
    // + 110 = 210 and blue 10 + 50 + 90 = 150.
    std::vector<uint8_t> bgra;
    float r, g, b, a;
  };
  const Case cases[] = {
      {"black opaque", {0, 0, 0, 255, 0, 0, 0, 255}, 0.0f, 0.0f, 0.0f, 1.0f},
      {"pure blue", {255, 0, 0, 255}, 0.0f, 0.0f, 1.0f, 1.0f},
      {"pure red half alpha", {0, 0, 255, 128}, 1.0f, 0.0f, 0.0f, AverageOf(128, 1)},
      {"three pixels", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
       AverageOf(210, 3), AverageOf(180, 3), AverageOf(150, 3), AverageOf(240, 3)},
  };
  for (const Case& c : cases) {
    for (Isa isa : SupportedIsas()) {
      float average[4] = {-1, -1, -1, -1};
      // Passes the pixels as one row, the count being the width.
      yuvconvert::AverageColorWith(isa, average, c.bgra.data(), static_cast<uint32_t>(c.bgra.size() / 4), 1);
      EXPECT_EQ(average[0], c.r) << c.name << " " << yuvconvert::IsaName(isa);
      EXPECT_EQ(average[1], c.g) << c.name << " " << yuvconvert::IsaName(isa);
      EXPECT_EQ(average[2], c.b) << c.name << " " << yuvconvert::IsaName(isa);
      EXPECT_EQ(average[3], c.a) << c.name << " " << yuvconvert::IsaName(isa);
    }
  }
}

TEST_F(YuvConvertTest, AverageColor_BlackOpaquePicture) {
  for (uint32_t chromaShift : {0u, 1u}) {
    Picture p = MakePicture(64, 4, chromaShift, false, 0, 1);
    std::fill(p.y.begin(), p.y.end(), 16);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    for (Isa isa : SupportedIsas()) {
      const Converted out = Convert(isa, p);
      // Y 16 with neutral chroma converts to exactly 0, so the sums are zero and no tolerance is
      // needed.
      EXPECT_EQ(out.averageColor[0], 0.0f) << yuvconvert::IsaName(isa);
      EXPECT_EQ(out.averageColor[1], 0.0f) << yuvconvert::IsaName(isa);
      EXPECT_EQ(out.averageColor[2], 0.0f) << yuvconvert::IsaName(isa);
      EXPECT_EQ(out.averageColor[3], 1.0f) << yuvconvert::IsaName(isa);
    }
  }
}

TEST_F(YuvConvertTest, AverageColor_VectorSumsMatchScalarForEveryCount) {
  // Counts around every vector width and around the rounds in which the vector
  // paths add in 16-bit lanes (256 vectors), on random and on all-255 pixels.
  std::vector<uint32_t> counts;
  // Counts 1 to 80 meet each remainder behind the vector blocks, including pictures smaller than
  // one block.
  for (uint32_t count = 1; count <= 80; ++count) counts.push_back(count);
  for (uint32_t count : {1023u, 1024u, 1025u, 2048u + 3, 4095u, 4096u, 4097u, 12289u, 65536u * 2 + 7}) {
    counts.push_back(count);
  }
  std::mt19937 random(23);
  for (uint32_t count : counts) {
    for (bool saturated : {false, true}) {
      std::vector<uint8_t> pixels(static_cast<size_t>(count) * 4);
      // Bytes of 255 load the lanes the most: 256 of them add up to 65,280, which still fits in 16
      // bits, so a path that empties its lanes too late loses a carry here.
      for (uint8_t& byte : pixels) byte = saturated ? 255 : static_cast<uint8_t>(random());
      float reference[4];
      yuvconvert::AverageColorWith(Isa::kScalar, reference, pixels.data(), count, 1);
      const std::vector<double> mean = MeanColor(pixels);
      // Ties the scalar result to an independent mean before the vector paths are measured against
      // it.
      for (int channel = 0; channel < 4; ++channel) ASSERT_NEAR(reference[channel], mean[channel], 1e-6) << count;
      for (Isa isa : SupportedIsas()) {
        float average[4];
        yuvconvert::AverageColorWith(isa, average, pixels.data(), count, 1);
        ASSERT_EQ(0, memcmp(average, reference, sizeof(average)))
            << yuvconvert::IsaName(isa) << " count " << count << (saturated ? " all 255" : " random");
      }
    }
  }
}

TEST_F(YuvConvertTest, AverageColor_SumsWrapAt32BitsOnEveryPath) {
  // 4113 x 4096 white pixels: 255 * N exceeds 2^32 and wraps to 978944.
  const uint32_t width = 4113, height = 4096;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 255);
  // The product is formed in 64 bits and then cut to 32, which is the wrap each path has to
  // reproduce. White therefore averages about 0.00023 here, not 1.
  const float wrapped = AverageOf(static_cast<uint32_t>(255ull * width * height), width * height);
  ASSERT_EQ(static_cast<uint32_t>(255ull * width * height), 978944u);
  for (Isa isa : SupportedIsas()) {
    float average[4];
    yuvconvert::AverageColorWith(isa, average, pixels.data(), width, height);
    for (int channel = 0; channel < 4; ++channel) EXPECT_EQ(average[channel], wrapped) << yuvconvert::IsaName(isa);
  }
}

TEST_F(YuvConvertTest, AverageColor_PictureSumsWrapAt32BitsOnEveryPath) {
  // The vector paths add the bytes up while they store them; a white picture of
  // 4113 x 4096 pixels takes their sums past 2^32 as well.
  Picture p = MakePicture(4113, 4096, 1, false, 0, 1);
  // Y 235 with neutral chroma converts to 255 in each colour, and the missing alpha plane gives
  // 255 too, so all four sums wrap alike.
  std::fill(p.y.begin(), p.y.end(), 235);
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  const float wrapped = AverageOf(978944u, p.width * p.height);
  for (Isa isa : SupportedIsas()) {
    const Converted out = Convert(isa, p);
    for (int channel = 0; channel < 4; ++channel) {
      EXPECT_EQ(out.averageColor[channel], wrapped) << yuvconvert::IsaName(isa) << " channel " << channel;
    }
  }
}

TEST_F(YuvConvertTest, EmptyPicture_WritesNothingAndAveragesZero) {
  const uint8_t plane[1] = {0};
  for (Isa isa : SupportedIsas()) {
    // Covers both kinds of empty picture: no columns with 5 rows, and 5 columns with no rows.
    for (uint32_t width : {0u, 5u}) {
      // A nonzero marker value, so that even a cleared first pixel would be noticed.
      uint8_t untouched[4] = {7, 7, 7, 7};
      float average[4] = {-1, -1, -1, -1};
      yuvconvert::ConvertWith(isa, untouched, average, plane, 1, plane, 1, plane, 1, nullptr, 0, width,
                              width ? 0 : 5, 1);
      EXPECT_EQ(untouched[0], 7) << yuvconvert::IsaName(isa);
      // The average has to be set to 0 as a case of its own: the reciprocal of a zero count is
      // infinite, and zero times that is NaN.
      for (float channel : average) EXPECT_EQ(channel, 0.0f) << yuvconvert::IsaName(isa);
    }
  }
}

}  // namespace
