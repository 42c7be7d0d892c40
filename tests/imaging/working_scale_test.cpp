// Retouching at the working scale: exact at or below the threshold and in
// native mode, the same look on an enlarged portrait as on the sample, and
// untouched detail wherever the mask is black.

#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "formats/picture_files.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/tone_curves.h"
#include "imaging/working_scale.h"
#include "random_picture.h"
#include "reference_mask.h"
#include "reference_render.h"
#include "scale_measures.h"

namespace quorvel {
namespace {

const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";
const float kStartThreshold = DarknessThreshold(kPupilSlider.start);

PixelImage LoadPortrait() {
  PixelImage picture;
  LoadPictureFile(picture, kPortrait);
  picture.ConvertTo24Bits();
  return picture;
}

// Mask and result of the window's chain for original in mode.
struct Retouched {
  PixelImage mask, result;
};

Retouched RetouchAtScale(const PixelImage& original, ScaleMode mode, const RenderParameters& parameters) {
  WorkingScale working;
  working.Prepare(original, mode);
  Retouched out;
  out.mask.CopyFrom(original);
  BuildEyeMaskAtScale(out.mask, original, working, kStartThreshold);
  out.result.CopyFrom(original);
  RenderResultAtScale(out.result, original, out.mask, working, parameters);
  return out;
}

Retouched RetouchLiterally(const PixelImage& original, const RenderParameters& parameters) {
  Retouched out;
  out.mask.CopyFrom(original);
  reference::LiteralBuildEyeMask(out.mask, original, kStartThreshold);
  out.result.CopyFrom(original);
  reference::LiteralRenderResult(out.result, original, out.mask, parameters);
  return out;
}

TEST(WorkingScale, WorkingSizeKeepsTheShapeWithALongerSideOf512) {
  struct Case {
    std::int32_t width, height;
    ScaleMode mode;
    WorkingSize expected;
  };
  const Case cases[] = {
      {800, 600, ScaleMode::kAuto, {800, 600}},  // at the threshold: own size
      {801, 600, ScaleMode::kAuto, {512, 384}},  // 383.5 rounds up
      {6000, 4000, ScaleMode::kAuto, {512, 341}},     {4000, 6000, ScaleMode::kAuto, {341, 512}},
      {5000, 2, ScaleMode::kAuto, {512, 1}},  // never below one pixel
      {6000, 4000, ScaleMode::kNative, {6000, 4000}},
  };
  for (const Case& c : cases) {
    const WorkingSize size = WorkingSizeFor(c.width, c.height, c.mode);
    EXPECT_EQ(size.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(size.height, c.expected.height) << c.width << " x " << c.height;
  }
}

TEST(WorkingScale, ReduceByAreaTakesTheRoundedMeanOfTheCoveredArea) {
  // Three columns onto two: each target covers one and a half of them.
  PixelImage large, small;
  large.SetSize(3, 2);
  const std::uint8_t levels[2][3] = {{0, 90, 180}, {30, 91, 255}};
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) large.SetPixel(x, y, GrayColor(levels[y][x]));
  small.SetSize(2, 1);
  ReduceByArea(small, large);
  // (0 + 0 + 90 + 30 + 30 + 91) / 6 = 40.2; (90 + 180 + 180 + 91 + 255 + 255) / 6 = 175.2
  EXPECT_EQ(small.Pixel(0, 0), GrayColor(40));
  EXPECT_EQ(small.Pixel(1, 0), GrayColor(175));
  // Same size: a copy.
  PixelImage same;
  same.SetSize(3, 2);
  ReduceByArea(same, large);
  EXPECT_TRUE(testing::SamePixels(same, large));
}

// The reduction of a picture that arrives a few rows at a time gives the
// whole-picture reduction's bytes, whatever the chunks and shapes.
TEST(WorkingScale, RowByRowReductionIsReduceByArea) {
  struct Shape {
    std::int32_t width, height, small_width, small_height, chunk;
  };
  const Shape shapes[] = {
      {1203, 907, 512, 386, 64},
      {907, 1203, 386, 512, 7},
      {1000, 3, 512, 2, 1},
      {3, 1000, 2, 512, 1000},
      {513, 513, 512, 512, 5},
      {640, 480, 1, 1, 13},
      // Chunks of many small rows, which are reduced side by side.
      {3001, 2003, 2048, 1367, 397},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
    PixelImage large, whole, rows;
    testing::FillRandom(large, shape.width, shape.height, static_cast<std::uint32_t>(shape.width));
    whole.SetSize(shape.small_width, shape.small_height);
    rows.SetSize(shape.small_width, shape.small_height);
    ReduceByArea(whole, large);
    RowByRowReduction reduction(rows, shape.width, shape.height);
    for (std::int32_t first = 0; first < shape.height; first += shape.chunk)
      reduction.AddRows(large.Row(first), std::min(shape.chunk, shape.height - first));
    EXPECT_TRUE(testing::SamePixels(rows, whole));
  }
}

// The overlap of source cell j (of size small on a common scale) with
// target cell i (of size large).
std::int64_t Overlap(std::int64_t j, std::int64_t small, std::int64_t i, std::int64_t large) {
  return std::max<std::int64_t>(0, std::min((j + 1) * small, (i + 1) * large) - std::max(j * small, i * large));
}

// The reduction against the definition, the overlaps of every source pixel
// with every target pixel summed; and of pictures so wide or so tall that a
// target pixel's sum, or a column's sum down a target row, no longer fits
// 32 bits.
TEST(WorkingScale, ReduceByAreaIsTheDefinitionAtAnySize) {
  PixelImage large, small;
  testing::FillRandom(large, 301, 67, 5);
  small.SetSize(128, 29);
  ReduceByArea(small, large);
  const std::int64_t area = std::int64_t{301} * 67;
  for (std::int32_t ty = 0; ty < small.Height(); ++ty) {
    for (std::int32_t tx = 0; tx < small.Width(); ++tx) {
      for (int c = 0; c < 3; ++c) {
        std::int64_t sum = 0;
        for (std::int32_t y = 0; y < large.Height(); ++y)
          for (std::int32_t x = 0; x < large.Width(); ++x)
            sum += Overlap(x, small.Width(), tx, large.Width()) * Overlap(y, small.Height(), ty, large.Height()) *
                   large.Row(y)[3 * x + c];
        ASSERT_EQ(small.Row(ty)[3 * tx + c], (sum + area / 2) / area) << tx << ", " << ty;
      }
    }
  }

  constexpr std::int32_t kLong = 17000003;  // 255 x 17000003 > 2^32
  for (const bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "tall" : "wide");
    const std::int32_t width = tall ? 1 : kLong, height = tall ? kLong : 1;
    const std::int32_t small_width = tall ? 1 : 512, small_height = tall ? 512 : 1;
    PixelImage white, reduced, by_rows;
    white.SetSize(width, height);
    FillGray(white, 255);
    reduced.SetSize(small_width, small_height);
    by_rows.SetSize(small_width, small_height);
    ReduceByArea(reduced, white);
    RowByRowReduction reduction(by_rows, width, height);
    reduction.AddRows(white.Data(), height);
    for (const PixelImage* picture : {&reduced, &by_rows})
      for (std::int32_t y = 0; y < small_height; ++y)
        for (std::int32_t x = 0; x < small_width; ++x)
          ASSERT_EQ(picture->Pixel(x, y), GrayColor(255)) << x << ", " << y;
  }
}

// At or below the threshold, and at any size in native mode, the mask and
// the result are those of the literal chain, bit for bit.
TEST(WorkingScale, AtOrBelowThresholdAndNativeAreTheExactChain) {
  struct Case {
    std::int32_t width, height;
    ScaleMode mode;
  };
  const Case cases[] = {{800, 97, ScaleMode::kAuto},
                        {800, 97, ScaleMode::kNative},
                        {97, 800, ScaleMode::kAuto},
                        {1100, 90, ScaleMode::kNative},
                        {40, 35, ScaleMode::kAuto}};
  const RenderParameters parameters = ParametersFromSliders(-300, 40, -20);
  std::uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PixelImage original;
    testing::FillRandom(original, c.width, c.height, seed++);
    // Dark specks so that the eye mask has spots to keep.
    for (std::int32_t y = 20; y + 20 < c.height; y += 23)
      for (std::int32_t x = 20; x + 20 < c.width; x += 31) original.SetPixel(x, y, 0);
    const Retouched at_scale = RetouchAtScale(original, c.mode, parameters);
    const Retouched literal = RetouchLiterally(original, parameters);
    EXPECT_TRUE(testing::SamePixels(at_scale.mask, literal.mask));
    EXPECT_TRUE(testing::SamePixels(at_scale.result, literal.result));
  }
  // The sample portrait itself is below the threshold.
  const PixelImage portrait = LoadPortrait();
  for (const ScaleMode mode : {ScaleMode::kAuto, ScaleMode::kNative}) {
    const Retouched at_scale = RetouchAtScale(portrait, mode, parameters);
    const Retouched literal = RetouchLiterally(portrait, parameters);
    EXPECT_TRUE(testing::SamePixels(at_scale.result, literal.result));
  }
}

// The sample portrait and a smooth 2x enlargement of it, retouched at the
// same positions: the enlargement's change by the shading, reduced back,
// is as large as the sample's, and so are the results.
TEST(WorkingScale, EnlargedPortraitLooksLikeTheSample) {
  const PixelImage small = LoadPortrait();
  PixelImage large;
  testing::EnlargeTwice(large, small);
  const testing::Region whole = testing::WholePicture(small);
  const RenderParameters start = ParametersFromSliders(0, kWhitenSlider.start, kContrastSlider.start);
  const Retouched small_start = RetouchAtScale(small, ScaleMode::kAuto, start);
  const Retouched large_start = RetouchAtScale(large, ScaleMode::kAuto, start);

  // The auto mask covers the eyes as the sample's does.
  PixelImage reduced_mask;
  testing::ReduceTo(reduced_mask, large_start.mask, small.Width(), small.Height());
  EXPECT_LT(testing::MeanAbsoluteDifference(reduced_mask, small_start.mask, testing::kSampleEyes), 8.0);

  for (const int shade : {-300, -150, 150}) {
    SCOPED_TRACE("shade " + std::to_string(shade));
    const RenderParameters parameters = ParametersFromSliders(shade, kWhitenSlider.start, kContrastSlider.start);
    const Retouched small_shaded = RetouchAtScale(small, ScaleMode::kAuto, parameters);
    const Retouched large_shaded = RetouchAtScale(large, ScaleMode::kAuto, parameters);
    for (const testing::Region region : {whole, testing::kSampleEyes}) {
      const double ratio = testing::ChangeRatio(large_shaded.result, large_start.result, small_shaded.result,
                                                small_start.result, region);
      EXPECT_GE(ratio, 0.8);
      EXPECT_LE(ratio, 1.25);
    }
    PixelImage reduced;
    testing::ReduceTo(reduced, large_shaded.result, small.Width(), small.Height());
    EXPECT_LE(testing::MeanAbsoluteDifference(reduced, small_shaded.result, whole), 2.0);

    // Natively the enlargement's eyes hardly change: the measure tells them apart.
    const Retouched native_start = RetouchAtScale(large, ScaleMode::kNative, start);
    const Retouched native_shaded = RetouchAtScale(large, ScaleMode::kNative, parameters);
    EXPECT_LT(testing::ChangeRatio(native_shaded.result, native_start.result, small_shaded.result, small_start.result,
                                   testing::kSampleEyes),
              0.5);
  }
}

// Where the mask is black the result is the curves applied to the original
// pixel itself: no blur, no shift of the photo's own detail.
TEST(WorkingScale, BlackMaskPixelsAreTheCurvesOfTheOriginal) {
  PixelImage large;
  testing::EnlargeTwice(large, LoadPortrait());
  const RenderParameters parameters = ParametersFromSliders(-300, 40, -20);
  const Retouched retouched = RetouchAtScale(large, ScaleMode::kAuto, parameters);
  const ByteTable curves = ComposeTables(GammaTable(parameters.gamma_exponent), SigmoidTable(parameters.curve_width));
  std::int64_t black = 0, changed = 0, mismatched = 0;
  for (std::int32_t y = 0; y < large.Height(); ++y) {
    const std::uint8_t* in = large.Row(y);
    const std::uint8_t* weight = retouched.mask.Row(y);
    const std::uint8_t* out = retouched.result.Row(y);
    for (std::int32_t i = 0; i < 3 * large.Width(); ++i) {
      if (weight[i] == 0) {
        ++black;
        mismatched += out[i] != curves[in[i]];
      } else {
        changed += out[i] != curves[in[i]];
      }
    }
  }
  EXPECT_EQ(mismatched, 0);
  EXPECT_GT(black, 0);
  EXPECT_GT(changed, 1000);  // the eyes are shaded
}

}  // namespace
}  // namespace quorvel
