/*
 * Checks the gamma and sigmoid byte tables and the code that applies them. Hand-written input and
 * output pairs fix some table entries, then whole tables are compared with the reference
 * arithmetic over the slider ranges. The byte lookups are run directly on a made-up table, so they
 * are tested apart from the curve formulas. Whole pictures then go through gamma and sigmoid in
 * turn under one and two filter threads, a shared setting that the test puts back to 0 at its end.
 * Arguments beyond the slider ranges and empty pictures come last.
 */
#include "imaging/tone_curves.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/adjustment_parameters.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "random_picture.h"
#include "reference_render.h"

namespace quorvel {
namespace {

// The meaning of parameter depends on curve: an exponent for "gamma", a width for "sigmoid".
struct CurveCase {
  const char* curve;
  float parameter;
  int input;
  int output;
};

// The expected numbers are written out, so they hold independently of the reference code. Gamma
// drops the fraction: 255 * sqrt(64 / 255) is about 127.75, and the table must hold 127, not 128.
TEST(ToneCurves, WorkedValues) {
  const CurveCase cases[] = {
      {"gamma", 0.2f, 0, 0},
      {"gamma", 0.2f, 1, 84},
      {"gamma", 0.2f, 5, 116},
      {"gamma", 0.2f, 64, 193},
      {"gamma", 0.2f, 255, 255},
      {"gamma", 0.5f, 64, 127},
      {"gamma", 0.5f, 128, 180},
      // Exponent 1 is not the identity: v x R255 rounded to double falls short.
      {"gamma", 1.0f, 0, 0},
      {"gamma", 1.0f, 1, 0},
      {"gamma", 1.0f, 2, 1},
      {"gamma", 1.0f, 128, 127},
      {"gamma", 1.0f, 255, 255},
      {"sigmoid", 2.0f, 0, 0},
      {"sigmoid", 2.0f, 64, 44},
      {"sigmoid", 2.0f, 100, 87},
      {"sigmoid", 2.0f, 160, 173},
      {"sigmoid", 2.0f, 192, 211},
      {"sigmoid", 2.0f, 255, 255},
      {"sigmoid", 1.0f, 100, 63},
      {"sigmoid", 1.0f, 160, 200},
      {"sigmoid", 1.0f, 255, 255},
      // Rounding s1 to single makes white fall just short at these widths.
      {"sigmoid", 0.5f, 255, 254},
      {"sigmoid", 1.25f, 255, 254},
  };
  for (const CurveCase& c : cases) {
    // The conversion to std::string makes == compare text; on two char pointers it would compare
    // addresses. Names other than "gamma" select the sigmoid.
    const ByteTable table = std::string(c.curve) == "gamma" ? GammaTable(c.parameter) : SigmoidTable(c.parameter);
    EXPECT_EQ(table[c.input], c.output) << c.curve << " " << c.parameter << ": " << c.input;
  }
}

TEST(ToneCurves, SigmoidKeepsBlackAtEveryWidth) {
  for (int position = kContrastSlider.minimum; position <= kContrastSlider.maximum; ++position)
    EXPECT_EQ(SigmoidTable(CurveWidth(position))[0], 0) << position;
}

// Every value for every exponent and width the sliders can give, and the
// mask's 0.2: the tables against the value-by-value arithmetic.
TEST(ToneCurves, TablesEqualLiteralArithmeticOverSliderRanges) {
  std::vector<float> exponents{0.2f};
  for (int p = kWhitenSlider.minimum; p <= kWhitenSlider.maximum; ++p) exponents.push_back(GammaExponent(p));
  for (float exponent : exponents) {
    const ByteTable table = GammaTable(exponent);
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(table[v], reference::LiteralGammaValue(v, exponent)) << exponent << " " << v;
  }
  for (int p = kContrastSlider.minimum; p <= kContrastSlider.maximum; ++p) {
    const float width = CurveWidth(p);
    const ByteTable table = SigmoidTable(width);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], reference::LiteralSigmoidValue(v, width)) << width << " " << v;
  }
}

// Each byte lookup against the table, for every length around their block
// sizes (tails included) and unaligned starts; one the processor lacks is
// reported as skipped.
class EveryByteLookup : public ::testing::TestWithParam<ByteLookup> {};

TEST_P(EveryByteLookup, EqualsTheTableForAnyLengthAndOffset) {
  const ByteLookup lookup = GetParam();
  ByteTable table{};
  // 37 is odd, so the 256 entries are all different and a lookup from a wrong index can't pass by
  // luck. Entry 7, for instance, is 270, which wraps to 14.
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v * 37 + 11);
  std::uint8_t probe = 0;
  // A one-byte call, in place, tells whether the processor has this lookup before the long loops
  // start.
  if (!MapBytesWith(lookup, table, &probe, &probe, 1)) GTEST_SKIP() << "not on this processor";
  std::vector<std::uint8_t> input(300);
  // 101 is odd too, so 256 successive input bytes take every value once and the longer runs reach
  // the whole table.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 101 + 7);
  for (std::size_t offset = 0; offset < 3; ++offset) {
    for (std::size_t count = 0; count + offset <= input.size(); ++count) {
      // The 0xEE fill shows writes outside the requested range: bytes before offset and from
      // offset + count on must still hold it.
      std::vector<std::uint8_t> out(input.size(), 0xEE);
      ASSERT_TRUE(MapBytesWith(lookup, table, input.data() + offset, out.data() + offset, count));
      for (std::size_t i = 0; i < out.size(); ++i) {
        const bool mapped = i >= offset && i < offset + count;
        ASSERT_EQ(out[i], mapped ? table[input[i]] : 0xEE) << "offset " << offset << " count " << count << " at " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ToneCurves, EveryByteLookup,
                         ::testing::Values(ByteLookup::kPlain, ByteLookup::kAvx2, ByteLookup::kAvx512Vbmi),
                         [](const auto& lookup) {
                           switch (lookup.param) {
                             case ByteLookup::kPlain: return "Plain";
                             case ByteLookup::kAvx2: return "Avx2";
                             case ByteLookup::kAvx512Vbmi: return "Avx512Vbmi";
                           }
                           // Needed after the switch because an enum variable can hold a value
                           // that matches no case.
                           return "Unknown";
                         });

TEST(ToneCurves, ApplyOnPicturesEqualsLiteral) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {31, 31}, {32, 32}, {13, 5}, {400, 333}};
  for (int threads : {1, 2}) {
    SetFilterThreadCount(threads);
    for (auto [w, h] : sizes) {
      PixelImage picture, expected;
      // The seed depends on the size alone, so both thread counts get the same picture.
      testing::FillRandom(picture, w, h, static_cast<std::uint32_t>(w * 1000 + h));
      expected.CopyFrom(picture);
      ApplyGamma(picture, 0.37f);
      reference::LiteralApplyGamma(expected, 0.37f);
      // Works on the output of ApplyGamma; the reference calls must keep the same order, as the
      // two curves don't commute.
      ApplySigmoid(picture, 0.83f);
      reference::LiteralApplySigmoid(expected, 0.83f);
      // EXPECT rather than ASSERT: a fatal failure would return before the thread count is put
      // back, and later tests would run with the changed one.
      EXPECT_TRUE(testing::SamePixels(picture, expected)) << w << "x" << h << " threads " << threads;
    }
  }
  SetFilterThreadCount(0);
}

// Arguments the sliders never give: refused, or defined bytes, never an
// undefined conversion.
TEST(ToneCurves, ArgumentsOutsideTheRanges) {
  EXPECT_THROW(SigmoidTable(0.0f), std::invalid_argument);
  EXPECT_THROW(SigmoidTable(-1.0f), std::invalid_argument);
  EXPECT_EQ(GammaTable(-1.0f)[0], 0);  // pow(0, -1) is infinite
  // 255 stands for 1, and 1 to any power stays 1, so white survives even a negative exponent.
  EXPECT_EQ(GammaTable(-1.0f)[255], 255);
  PixelImage empty;
  ApplyGamma(empty, 0.2f);
  ApplySigmoid(empty, 2.0f);
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace quorvel
