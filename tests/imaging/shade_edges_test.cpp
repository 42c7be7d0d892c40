#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "imaging/adjustment_parameters.h"
#include "imaging/edge_shading.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "random_picture.h"
#include "reference_render.h"

namespace quorvel {
namespace {

TEST(ShadeEdges, ReciprocalsAreRoundedUpward) {
  EXPECT_EQ(EdgeShade(255, 3, 1.0f), reference::LiteralShade(255, 3, 1.0f));
  // Exact residuals: each reciprocal lies above the true value.
  EXPECT_LT(std::fmal(-reference::R255Upward(), 255.0L, 1.0L), 0.0L);
  EXPECT_LT(std::fmal(-reference::R3Upward(), 3.0L, 1.0L), 0.0L);
}

struct PixelCase {
  float strength;
  std::uint8_t weight;
  int difference_sum;
  std::uint8_t source;
  int expected;
};

TEST(ShadeEdges, WorkedValues) {
  const PixelCase cases[] = {
      {1.5f, 128, 10, 100, 97},  {-3.0f, 255, 90, 200, 255},  // about 290, clamped
      {3.0f, 255, 90, 200, 109},                              // t a hair above 90
      {3.0f, 255, 510, 100, 0},                               // clamped, never wrapped
      {0.0f, 255, 510, 77, 77},  {3.0f, 0, 510, 77, 77},
  };
  for (const PixelCase& c : cases) {
    const EdgeShading shading(c.strength);
    EXPECT_EQ(shading.Shade(c.weight, c.difference_sum, c.source), c.expected)
        << c.strength << " " << int{c.weight} << " " << c.difference_sum << " " << int{c.source};
    EXPECT_EQ(reference::LiteralShadedValue(c.source, reference::LiteralShade(c.weight, c.difference_sum, c.strength)),
              c.expected);
  }
}

// Checks the table of one strength against the literal arithmetic for every
// weight, difference sum and source byte.
void ExpectTableEqualsLiteral(float strength) {
  const EdgeShading shading(strength);
  for (int weight = 0; weight < 256; ++weight) {
    for (int sum = 0; sum <= 510; ++sum) {
      const long double t = reference::LiteralShade(weight, sum, strength);
      for (int source = 0; source < 256; ++source) {
        const std::uint8_t expected = reference::LiteralShadedValue(source, t);
        if (shading.Shade(static_cast<std::uint8_t>(weight), sum, static_cast<std::uint8_t>(source)) != expected) {
          FAIL() << "strength " << strength << " weight " << weight << " sum " << sum << " source " << source;
        }
      }
    }
  }
}

// The row shading (vector chunks where the processor has them) for every
// weight, difference sum and source byte: a row per (weight, source) whose
// positions 9j get sum j, from vertical and horizontal neighbours of their
// own (positions 9j +- 3 are neighbours of one tested position only). Odd
// weights share their chunks with other weights, even ones fill them.
void ExpectRowShadingEqualsLiteral(float strength) {
  constexpr int kSumCount = 511;
  constexpr std::int64_t kCount = 9 * kSumCount;
  const EdgeShading shading(strength);
  std::vector<std::uint8_t> up(kCount, 0), down(kCount, 0), middle(kCount + 6, 0), weights(kCount), out(kCount);
  for (int sum = 0; sum < kSumCount; ++sum) {
    const int horizontal = sum > 255 ? sum - 255 : 0;
    middle[9 * sum] = 0;                                          // left neighbour
    middle[9 * sum + 6] = static_cast<std::uint8_t>(horizontal);  // right neighbour
    down[9 * sum] = static_cast<std::uint8_t>(sum - horizontal);
  }
  long double shades[kSumCount];
  for (int weight = 0; weight < 256; ++weight) {
    for (int sum = 0; sum < kSumCount; ++sum) shades[sum] = reference::LiteralShade(weight, sum, strength);
    for (std::int64_t k = 0; k < kCount; ++k)
      weights[k] = static_cast<std::uint8_t>(k % 9 == 0 || weight % 2 == 0 ? weight : 255 - weight);
    for (int source = 0; source < 256; ++source) {
      for (int sum = 0; sum < kSumCount; ++sum) middle[9 * sum + 3] = static_cast<std::uint8_t>(source);
      shading.ShadeRow(up.data(), middle.data() + 3, down.data(), weights.data(), out.data(), kCount);
      for (int sum = 0; sum < kSumCount; ++sum) {
        if (out[9 * sum] != reference::LiteralShadedValue(source, shades[sum])) {
          FAIL() << "row: strength " << strength << " weight " << weight << " sum " << sum << " source " << source;
        }
      }
    }
  }
}

// A sample of slider positions in the default run: both ends, whole and
// half strengths (where t lands on or just above whole numbers), small
// ones, and a few irregular ones. The exhaustive label sweeps all 601.
TEST(ShadeEdges, TableEqualsLiteralForSampledStrengths) {
  for (int position : {-300, -150, -100, -50, -1, 0, 1, 33, 100, 150, 299, 300})
    ExpectTableEqualsLiteral(EdgeStrength(position));
  ExpectTableEqualsLiteral(1.5f);
}

TEST(ShadeEdges, RowShadingEqualsLiteralForSampledStrengths) {
  for (int position : {-300, -150, 33, 300}) ExpectRowShadingEqualsLiteral(EdgeStrength(position));
}

// Strengths beyond the sliders: shifts past 16 bits (from about 193 on),
// and strengths whose shade overflows every integer. The result saturates
// there, and must still be exact.
TEST(ShadeEdges, TableEqualsLiteralForStrengthsBeyondTheSliders) {
  const float huge = std::numeric_limits<float>::max();
  for (float strength : {193.0f, -200.0f, 1000.0f, -1e30f, huge}) ExpectTableEqualsLiteral(strength);
  for (float strength : {1000.0f, -1e30f}) ExpectRowShadingEqualsLiteral(strength);
}

// Every slider position, in runs of kPositionsPerRun: each run a test of its
// own, so that the sweep spreads over the cores.
constexpr int kPositionsPerRun = 25;

class ShadeEdgesExhaustive : public ::testing::TestWithParam<int> {};

TEST_P(ShadeEdgesExhaustive, TableEqualsLiteralForEverySliderPosition) {
  const int first = GetParam();
  for (int position = first; position < first + kPositionsPerRun && position <= kShadeSlider.maximum; ++position) {
    ExpectTableEqualsLiteral(EdgeStrength(position));
    ExpectRowShadingEqualsLiteral(EdgeStrength(position));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, ShadeEdgesExhaustive,
                         ::testing::Range(kShadeSlider.minimum, kShadeSlider.maximum + 1, kPositionsPerRun),
                         [](const ::testing::TestParamInfo<int>& first) {
                           return "From" + std::string(first.param < 0 ? "Minus" : "") +
                                  std::to_string(std::abs(first.param));
                         });

TEST(ShadeEdges, RandomPicturesEqualLiteral) {
  const std::pair<int, int> sizes[] = {{0, 0},   {1, 1},   {2, 2},  {3, 3},  {3, 17}, {17, 3},
                                       {31, 31}, {32, 32}, {33, 9}, {45, 2}, {2, 45}, {401, 333}};
  for (int threads : {1, 2}) {
    SetFilterThreadCount(threads);
    for (float strength : {3.0f, -3.0f, 1.5f, 0.37f, -0.01f}) {
      for (auto [w, h] : sizes) {
        const auto seed = static_cast<std::uint32_t>(w * 7919 + h);
        PixelImage src, weight, dst, expected;
        testing::FillRandom(src, w, h, seed);
        testing::FillRandomMask(weight, w, h, seed + 1);
        testing::FillRandom(dst, w, h, seed + 2);  // the frame must survive
        expected.CopyFrom(dst);
        ShadeEdges(dst, strength, src, weight);
        reference::LiteralShadeEdges(expected, strength, src, weight);
        EXPECT_TRUE(testing::SamePixels(dst, expected)) << w << "x" << h << " strength " << strength;
      }
    }
  }
  SetFilterThreadCount(0);
}

TEST(ShadeEdges, FlatPictureIsCopied) {
  PixelImage src, weight, dst;
  src.SetSize(9, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) src.SetPixel(x, y, 0x204060);
  testing::FillRandomMask(weight, 9, 7, 5);
  dst.SetSize(9, 7);
  ShadeEdges(dst, 3.0f, src, weight);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool frame = x == 0 || y == 0 || x == 8 || y == 6;
      EXPECT_EQ(dst.Pixel(x, y), frame ? 0u : 0x204060u) << x << "," << y;
    }
}

// A dark dot on grey: its four neighbours darken, the dot keeps its value.
TEST(ShadeEdges, DotGetsDarkRing) {
  PixelImage src, weight, dst;
  src.SetSize(5, 5);
  weight.SetSize(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      src.SetPixel(x, y, GrayColor(200));
      weight.SetPixel(x, y, kWhite);
    }
  src.SetPixel(2, 2, GrayColor(50));
  dst.CopyFrom(src);
  ShadeEdges(dst, 1.0f, src, weight);
  // t = 150 / 3 (a hair above 50, which 200 - t rounds away).
  for (auto [x, y] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_EQ(dst.Pixel(x, y), GrayColor(150));
  EXPECT_EQ(dst.Pixel(2, 2), GrayColor(50));
  EXPECT_EQ(dst.Pixel(1, 1), GrayColor(200));
}

TEST(ShadeEdges, SamePictureAsSourceShadesFromItsOwnValues) {
  PixelImage src, weight, in_place;
  testing::FillRandom(src, 23, 19, 77);
  testing::FillRandomMask(weight, 23, 19, 78);
  PixelImage expected;
  expected.CopyFrom(src);
  reference::LiteralShadeEdges(expected, 2.0f, src, weight);
  in_place.CopyFrom(src);
  ShadeEdges(in_place, 2.0f, in_place, weight);
  EXPECT_TRUE(testing::SamePixels(in_place, expected));
}

TEST(ShadeEdges, PicturesOfDifferentSizesAreRefused) {
  PixelImage src, weight, dst;
  src.SetSize(10, 10);
  weight.SetSize(9, 10);
  dst.SetSize(10, 10);
  EXPECT_THROW(ShadeEdges(dst, 1.0f, src, weight), std::invalid_argument);
  weight.SetSize(10, 10);
  EXPECT_THROW(ShadeEdges(dst, std::numeric_limits<float>::quiet_NaN(), src, weight), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel
