/*
 * Holds the production rendering to the slow literal chain, byte for byte, on random pictures and
 * on a sample portrait. In both comparisons the two results start from the same content, so a
 * pixel that only one side writes shows up as a difference. Further tests pin that a result does
 * not depend on what was rendered into it before, that it takes the original's size, and that a
 * mask of another size is refused. The filter thread count outlives a test, so the one that
 * changes it sets it back to 0.
 */
#include "imaging/render_result.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/picture_files.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "random_picture.h"
#include "reference_render.h"

namespace quorvel {
namespace {

// The order matters: tests below pick entries 0, 1 and 2 by index.
const RenderParameters kParameterCases[] = {
    ParametersFromSliders(0, 100, 100),    // start positions
    ParametersFromSliders(-300, 20, -50),  // left ends
    ParametersFromSliders(300, 100, 100),  // lightening edges
    ParametersFromSliders(-150, 57, 25),  ParametersFromSliders(-100, 100, 0),
};

TEST(RenderResult, RandomPicturesEqualLiteralChain) {
  // With a side of 1 or 2 a picture is all frame; 3x3 has exactly one inner pixel.
  const std::pair<int, int> sizes[] = {{0, 0},   {1, 1},   {2, 2},  {1, 9},  {3, 3},    {3, 17},
                                       {31, 31}, {32, 32}, {33, 9}, {45, 2}, {401, 333}};
  for (int threads : {1, 2}) {
    SetFilterThreadCount(threads);
    for (const RenderParameters& parameters : kParameterCases) {
      for (auto [w, h] : sizes) {
        // Seeds follow from the size, so a failure repeats: 3x17 gives 3 * 31 + 17 = 110, then 111
        // for the mask and 112 for the leftovers.
        const auto seed = static_cast<std::uint32_t>(w * 31 + h);
        PixelImage original, mask, result, expected;
        testing::FillRandom(original, w, h, seed);
        testing::FillRandomMask(mask, w, h, seed + 1);
        testing::FillRandom(result, w, h, seed + 2);  // an earlier rendering's leftovers
        expected.CopyFrom(result);
        RenderResult(result, original, mask, parameters);
        reference::LiteralRenderResult(expected, original, mask, parameters);
        EXPECT_TRUE(testing::SamePixels(result, expected))
            << w << "x" << h << " threads " << threads << " strength " << parameters.edge_strength;
      }
    }
  }
  SetFilterThreadCount(0);
}

// Moving sliders away and back gives the first result again, frame included.
TEST(RenderResult, DoesNotDependOnEarlierRenderings) {
  PixelImage original, mask, first, again;
  testing::FillRandom(original, 40, 30, 9);
  testing::FillRandomMask(mask, 40, 30, 10);
  first.SetSize(40, 30);
  RenderResult(first, original, mask, kParameterCases[0]);
  again.CopyFrom(first);
  // Starts from the first result and passes through every case, so a pixel that is not rewritten
  // keeps a trace of another case.
  for (const RenderParameters& parameters : kParameterCases) RenderResult(again, original, mask, parameters);
  RenderResult(again, original, mask, kParameterCases[0]);
  EXPECT_TRUE(testing::SamePixels(first, again));
}

TEST(RenderResult, ResultIsSizedToTheOriginal) {
  PixelImage original, mask, result;
  testing::FillRandom(original, 12, 7, 3);
  testing::FillRandomMask(mask, 12, 7, 4);
  // The result is still empty here; the call has to size it.
  RenderResult(result, original, mask, kParameterCases[1]);
  PixelImage expected;
  expected.SetSize(12, 7);
  reference::LiteralRenderResult(expected, original, mask, kParameterCases[1]);
  EXPECT_TRUE(testing::SamePixels(result, expected));
}

TEST(RenderResult, MaskOfAnotherSizeIsRefused) {
  PixelImage original, mask, result;
  original.SetSize(8, 8);
  mask.SetSize(8, 7);
  EXPECT_THROW(RenderResult(result, original, mask, kParameterCases[0]), std::invalid_argument);
}

// The sample portrait, whole-picture mask and a grey mask of its own
// darkness, at several slider positions.
TEST(RenderResult, PortraitEqualsLiteralChain) {
  const std::string path = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";
  PixelImage original;
  LoadPictureFile(original, path);
  original.ConvertTo24Bits();
  // Two empty pictures would compare equal and prove nothing.
  ASSERT_FALSE(original.Empty());
  PixelImage whole, shaded;
  whole.CopyFrom(original);
  FillGray(whole, 255);
  shaded.CopyFrom(original);
  for (std::int32_t y = 0; y < shaded.Height(); ++y) {
    std::uint8_t* row = shaded.Row(y);
    for (std::int32_t x = 0; x < shaded.Width(); ++x) {
      // The darker the pixel, the larger its weight: bytes 30, 60 and 90 average 60 and give 195.
      const auto level = static_cast<std::uint8_t>(255 - (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level;
    }
  }
  for (const PixelImage* mask : {&whole, &shaded}) {
    for (const RenderParameters& parameters : {kParameterCases[0], kParameterCases[1], kParameterCases[2]}) {
      PixelImage result, expected;
      result.CopyFrom(original);
      expected.CopyFrom(original);
      RenderResult(result, original, *mask, parameters);
      reference::LiteralRenderResult(expected, original, *mask, parameters);
      EXPECT_TRUE(testing::SamePixels(result, expected)) << "strength " << parameters.edge_strength;
    }
  }
}

}  // namespace
}  // namespace quorvel
