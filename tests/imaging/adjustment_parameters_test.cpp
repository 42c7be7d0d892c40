#include "imaging/adjustment_parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace quorvel {
namespace {

TEST(AdjustmentParameters, EndsAndStartPositions) {
  EXPECT_EQ(EdgeStrength(kShadeSlider.minimum), 3.0f);
  EXPECT_EQ(EdgeStrength(kShadeSlider.maximum), -3.0f);
  EXPECT_EQ(GammaExponent(kWhitenSlider.minimum), 0.2f);
  EXPECT_EQ(CurveWidth(kContrastSlider.minimum), 0.5f);
  EXPECT_EQ(DarknessThreshold(kPupilSlider.maximum), 255.0f);
  const RenderParameters start = ParametersFromSliders(kShadeSlider.start, kWhitenSlider.start, kContrastSlider.start);
  EXPECT_EQ(start.edge_strength, 0.0f);
  EXPECT_EQ(start.gamma_exponent, 1.0f);
  EXPECT_EQ(start.curve_width, 2.0f);
  EXPECT_EQ(DarknessThreshold(kPupilSlider.start), 80.0f);
}

// The width is position x 0.01 + 1 formed in extended precision and rounded
// to float once; rounding the product to float before adding 1 would give
// another float at 23 of the 151 positions, and other pictures.
TEST(AdjustmentParameters, CurveWidthRoundsOnceFromExtended) {
  int differences = 0;
  for (int p = kContrastSlider.minimum; p <= kContrastSlider.maximum; ++p) {
    const float product = static_cast<float>(p * 0.01L);
    // Compared as bit patterns: the floats must be the same float.
    const float rounded_twice = static_cast<float>(static_cast<long double>(product) + 1.0L);
    if (std::bit_cast<std::uint32_t>(CurveWidth(p)) != std::bit_cast<std::uint32_t>(rounded_twice)) ++differences;
  }
  EXPECT_EQ(differences, 23);
}

}  // namespace
}  // namespace quorvel
