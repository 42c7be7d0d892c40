// The mask filters against their literal forms and against the behaviour a
// user sees: only small dark spots survive, each spread into a soft halo,
// and nothing near the picture's edges carries weight.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/picture_files.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "reference_mask.h"

namespace quorvel {
namespace {

using reference::LiteralBuildEyeMask;
using reference::LiteralKeepSmallSpots;
using reference::LiteralMarkNearColor;
using reference::LiteralSpreadSpots;

struct Size {
  std::int32_t width, height;
};

// Odd and even sizes, below, at and above the margins of 3 and 15 and
// widths that are no multiple of 4; the last is large enough for two threads.
const Size kSizes[] = {{1, 1},   {2, 2},   {3, 40},  {40, 3},   {7, 7},    {31, 31},  {32, 32},
                       {33, 33}, {37, 61}, {61, 37}, {101, 67}, {130, 97}, {451, 331}};

std::string Name(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// A light picture with noise, dark rectangles of random sizes (1 to 40
// pixels a side) and single dark pixels: every survival case of the spot
// filter, near the edges too.
void MakeSpottedPicture(PixelImage& picture, Size size, std::uint32_t seed) {
  std::mt19937 random(seed);
  picture.SetSize(size.width, size.height);
  std::uint8_t* data = picture.Data();
  for (std::int64_t i = 0; i < std::int64_t{3} * size.width * size.height; ++i)
    data[i] = static_cast<std::uint8_t>(100 + random() % 156);
  const int rectangles = 1 + size.width * size.height / 400;
  for (int i = 0; i < rectangles; ++i) {
    const auto w = static_cast<std::int32_t>(1 + random() % 40), h = static_cast<std::int32_t>(1 + random() % 40);
    const std::int32_t x0 = static_cast<std::int32_t>(random() % size.width);
    const std::int32_t y0 = static_cast<std::int32_t>(random() % size.height);
    for (std::int32_t y = y0; y < std::min(y0 + h, size.height); ++y)
      for (std::int32_t x = x0; x < std::min(x0 + w, size.width); ++x)
        for (int c = 0; c < 3; ++c) picture.Row(y)[3 * x + c] = static_cast<std::uint8_t>(random() % 120);
  }
}

// A mask of black, white and (when greys is set) some grey pixels, from the
// dark parts of a spotted picture.
void MakeSpottedMask(PixelImage& mask, Size size, std::uint32_t seed, bool greys) {
  PixelImage picture;
  MakeSpottedPicture(picture, size, seed);
  mask.SetSize(size.width, size.height);
  LiteralMarkNearColor(mask, ChannelColor{}, 80, picture);
  if (!greys) return;
  std::mt19937 random(seed + 1);
  for (std::int32_t y = 0; y < size.height; ++y)
    for (std::int32_t x = 0; x < size.width; ++x)
      if (random() % 5 == 0) mask.SetPixel(x, y, GrayColor(static_cast<std::uint8_t>(random())));
}

void Copy(PixelImage& to, const PixelImage& from) { to.CopyFrom(from); }

// First differing pixel, or "" when the pictures are equal.
std::string Difference(const PixelImage& actual, const PixelImage& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) return "sizes differ";
  for (std::int32_t y = 0; y < actual.Height(); ++y)
    for (std::int32_t x = 0; x < actual.Width(); ++x)
      if (std::memcmp(actual.Row(y) + 3 * x, expected.Row(y) + 3 * x, 3) != 0)
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(actual.Pixel(x, y)) +
               " instead of " + std::to_string(expected.Pixel(x, y));
  return "";
}

// Runs with one thread and with two; both must match the literal form.
class MaskFiltersMatchLiteral : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetFilterThreadCount(GetParam()); }
  void TearDown() override { SetFilterThreadCount(0); }
};

TEST_P(MaskFiltersMatchLiteral, MarkNearColor) {
  const ChannelColor references[] = {{0, 0, 0},
                                     {30, 200, 90},
                                     {-5, 300, 1000},
                                     {1 << 30, 7, -(1 << 30)},
                                     {std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max()}};
  const float thresholds[] = {0, 1, 79.5f, 80, 128, 255, 256, 1e9f, -1, std::nanf("")};
  std::uint32_t seed = 1;
  for (const Size size : kSizes) {
    PixelImage picture;
    MakeSpottedPicture(picture, size, seed++);
    for (const ChannelColor reference : references) {
      for (const float threshold : thresholds) {
        PixelImage fast, literal;
        fast.SetSize(size.width, size.height);
        literal.SetSize(size.width, size.height);
        MarkNearColor(fast, reference, threshold, picture);
        LiteralMarkNearColor(literal, reference, threshold, picture);
        ASSERT_EQ(Difference(fast, literal), "")
            << Name(size) << " reference " << reference.blue << "," << reference.green << "," << reference.red
            << " threshold " << threshold;
      }
    }
  }
}

TEST_P(MaskFiltersMatchLiteral, KeepSmallSpots) {
  const int reaches[] = {-1, 0, 1, 2, 3, 15, 16, 1 << 30};
  std::uint32_t seed = 100;
  for (const Size size : kSizes) {
    for (const bool greys : {false, true}) {
      PixelImage mask;
      MakeSpottedMask(mask, size, seed++, greys);
      for (const int reach : reaches) {
        PixelImage fast, literal;
        Copy(fast, mask);
        Copy(literal, mask);
        KeepSmallSpots(fast, reach);
        LiteralKeepSmallSpots(literal, reach);
        ASSERT_EQ(Difference(fast, literal), "") << Name(size) << " reach " << reach << (greys ? " with greys" : "");
      }
    }
  }
}

TEST_P(MaskFiltersMatchLiteral, SpreadSpots) {
  const int half_widths[] = {-2, 0, 1, 2, 3, 7, 1 << 30};
  std::uint32_t seed = 200;
  for (const Size size : kSizes) {
    for (const bool greys : {false, true}) {
      PixelImage mask;
      MakeSpottedMask(mask, size, seed++, greys);
      for (const int half_width : half_widths) {
        PixelImage fast, literal;
        Copy(fast, mask);
        Copy(literal, mask);
        SpreadSpots(fast, half_width);
        LiteralSpreadSpots(literal, half_width);
        ASSERT_EQ(Difference(fast, literal), "")
            << Name(size) << " half width " << half_width << (greys ? " with greys" : "");
      }
    }
  }
}

TEST_P(MaskFiltersMatchLiteral, BuildEyeMask) {
  const float thresholds[] = {0, 40, 80, 80.5f, 150, 255};
  std::uint32_t seed = 300;
  for (const Size size : kSizes) {
    PixelImage picture;
    MakeSpottedPicture(picture, size, seed++);
    for (const float threshold : thresholds) {
      PixelImage fast, literal;
      // Start from a copy of the picture, as the window does.
      Copy(fast, picture);
      Copy(literal, picture);
      BuildEyeMask(fast, picture, threshold);
      LiteralBuildEyeMask(literal, picture, threshold);
      ASSERT_EQ(Difference(fast, literal), "") << Name(size) << " threshold " << threshold;
    }
  }
}

// Reaches past what a byte can count: the arm counts switch to wider integers.
TEST_P(MaskFiltersMatchLiteral, KeepSmallSpotsWithLongArms) {
  PixelImage mask;
  MakeSpottedMask(mask, {530, 521}, 400, false);
  for (const int reach : {255, 256, 260}) {
    PixelImage fast, literal;
    Copy(fast, mask);
    Copy(literal, mask);
    KeepSmallSpots(fast, reach);
    LiteralKeepSmallSpots(literal, reach);
    ASSERT_EQ(Difference(fast, literal), "") << "reach " << reach;
  }
}

// Every number of white pixels a window around a non-white pixel can hold,
// on black and on grey.
TEST_P(MaskFiltersMatchLiteral, SpreadSpotsForEveryWhiteCount) {
  for (const std::uint8_t background : {std::uint8_t{0}, std::uint8_t{9}}) {
    for (int whites = 0; whites < 49; ++whites) {
      PixelImage mask;
      mask.SetSize(9, 9);
      FillGray(mask, background);
      // Fill the 7 x 7 window around (4, 4) column by column, skipping its centre.
      for (int i = 0, placed = 0; placed < whites; ++i) {
        const int x = 1 + i / 7, y = 1 + i % 7;
        if (x == 4 && y == 4) continue;
        mask.SetPixel(x, y, kWhite);
        ++placed;
      }
      PixelImage literal;
      Copy(literal, mask);
      SpreadSpots(mask, 3);
      LiteralSpreadSpots(literal, 3);
      ASSERT_EQ(Difference(mask, literal), "") << whites << " whites on grey " << int{background};
    }
  }
}

// A real portrait: the eye mask the window builds when it is loaded, and
// with the pupil slider moved.
const PixelImage& Portrait() {
  static const PixelImage picture = [] {
    PixelImage p;
    LoadPictureFile(p, std::string(QUORVEL_SAMPLES) + "/astronaut.bmp");
    p.ConvertTo24Bits();
    return p;
  }();
  return picture;
}

void ExpectPortraitMaskAsWritten(int pupil_position) {
  const float threshold = DarknessThreshold(pupil_position);
  PixelImage fast, literal;
  fast.CopyFrom(Portrait());
  literal.CopyFrom(Portrait());
  BuildEyeMask(fast, Portrait(), threshold);
  LiteralBuildEyeMask(literal, Portrait(), threshold);
  ASSERT_EQ(Difference(fast, literal), "") << "pupil position " << pupil_position;
}

TEST_P(MaskFiltersMatchLiteral, BuildEyeMaskOnThePortrait) {
  for (const int position : {kPupilSlider.start, 30, 160}) ExpectPortraitMaskAsWritten(position);
}

// The mask built over the picture it is built from: the same as from a
// separate copy, every time (the bands of two threads read rows the other
// one writes).
TEST_P(MaskFiltersMatchLiteral, BuildEyeMaskFromTheMaskItself) {
  PixelImage spotted;
  MakeSpottedPicture(spotted, {451, 331}, 500);
  for (const PixelImage* picture : std::initializer_list<const PixelImage*>{&spotted, &Portrait()}) {
    PixelImage expected;
    Copy(expected, *picture);
    BuildEyeMask(expected, *picture, 80);
    for (int run = 0; run < 3; ++run) {
      PixelImage in_place;
      Copy(in_place, *picture);
      BuildEyeMask(in_place, in_place, 80);
      ASSERT_EQ(Difference(in_place, expected), "") << Name({picture->Width(), picture->Height()}) << " run " << run;
    }
  }
}

// Pictures wider than the stretch of columns the mask filters work on at a
// time: the stretches meet without a seam, the last one as narrow as one
// pixel or as wide as a whole stretch.
TEST_P(MaskFiltersMatchLiteral, WidePicturesAcrossColumnStretches) {
  const Size sizes[] = {{4097, 40}, {4096 + 17, 35}, {2 * 4096 + 60, 33}, {3 * 4096, 36}};
  std::uint32_t seed = 600;
  for (const Size size : sizes) {
    PixelImage picture, mask;
    MakeSpottedPicture(picture, size, seed++);
    MakeSpottedMask(mask, size, seed++, false);
    PixelImage fast, literal;
    Copy(fast, picture);
    Copy(literal, picture);
    BuildEyeMask(fast, picture, 80);
    LiteralBuildEyeMask(literal, picture, 80);
    ASSERT_EQ(Difference(fast, literal), "") << "eye mask " << Name(size);
    Copy(fast, mask);
    Copy(literal, mask);
    KeepSmallSpots(fast, 15);
    LiteralKeepSmallSpots(literal, 15);
    ASSERT_EQ(Difference(fast, literal), "") << "small spots " << Name(size);
    Copy(fast, mask);
    Copy(literal, mask);
    SpreadSpots(fast, 3);
    LiteralSpreadSpots(literal, 3);
    ASSERT_EQ(Difference(fast, literal), "") << "spread " << Name(size);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, MaskFiltersMatchLiteral, ::testing::Values(1, 2),
                         [](const auto& threads) { return std::to_string(threads.param) + "Threads"; });

// Every colour once: 4096 x 4096 pixels, blue, green and red from the index.
const PixelImage& EveryColor() {
  static const PixelImage picture = [] {
    PixelImage p;
    p.SetSize(4096, 4096);
    for (std::uint32_t i = 0; i < (1u << 24); ++i) {
      p.Data()[3 * std::size_t{i}] = static_cast<std::uint8_t>(i);
      p.Data()[3 * std::size_t{i} + 1] = static_cast<std::uint8_t>(i >> 8);
      p.Data()[3 * std::size_t{i} + 2] = static_cast<std::uint8_t>(i >> 16);
    }
    return p;
  }();
  return picture;
}

void ExpectEveryColorMarkedAsWritten(int pupil_position) {
  const float threshold = DarknessThreshold(pupil_position);
  PixelImage mask;
  mask.SetSize(4096, 4096);
  MarkNearColor(mask, ChannelColor{}, threshold, EveryColor());
  const std::uint8_t* out = mask.Data();
  const std::uint8_t* in = EveryColor().Data();
  for (std::size_t i = 0; i < (std::size_t{1} << 24); ++i) {
    const std::uint8_t expected = reference::LiteralIsNear(in + 3 * i, ChannelColor{}, threshold) ? 255 : 0;
    if (out[3 * i] != expected || out[3 * i + 1] != expected || out[3 * i + 2] != expected)
      FAIL() << "position " << pupil_position << ", colour index " << i;
  }
}

// The pupil slider's start and both ends in every run; every position in the long sweep.
TEST(MarkNearColor, EveryColorAtSampledPupilPositions) {
  for (const int position : {kPupilSlider.minimum, kPupilSlider.start, kPupilSlider.maximum})
    ExpectEveryColorMarkedAsWritten(position);
}

// The long sweeps over every pupil position, in runs of kPositionsPerRun
// positions from the parameter on: each run a test of its own, so that the
// sweeps spread over the cores.
constexpr int kPositionsPerRun = 32;

class PupilPositionsExhaustive : public ::testing::TestWithParam<int> {
 protected:
  static std::vector<int> Positions() {
    std::vector<int> positions;
    for (int position = GetParam(); position < GetParam() + kPositionsPerRun && position <= kPupilSlider.maximum;
         ++position)
      positions.push_back(position);
    return positions;
  }
};

TEST_P(PupilPositionsExhaustive, PortraitMaskAsWritten) {
  for (const int position : Positions()) ExpectPortraitMaskAsWritten(position);
}

TEST_P(PupilPositionsExhaustive, EveryColorMarkedAsWritten) {
  for (const int position : Positions()) ExpectEveryColorMarkedAsWritten(position);
}

INSTANTIATE_TEST_SUITE_P(, PupilPositionsExhaustive,
                         ::testing::Range(kPupilSlider.minimum, kPupilSlider.maximum + 1, kPositionsPerRun),
                         [](const ::testing::TestParamInfo<int>& first) {
                           return "From" + std::to_string(first.param);
                         });

// A picture of light grey with dark pixels at the given places.
PixelImage LightPictureWithDark(Size size, const std::vector<std::pair<int, int>>& dark) {
  PixelImage picture;
  picture.SetSize(size.width, size.height);
  std::memset(picture.Data(), 200, static_cast<std::size_t>(picture.Stride() * size.height));
  for (const auto& [x, y] : dark) picture.SetPixel(x, y, 0);
  return picture;
}

PixelImage EyeMaskOf(const PixelImage& picture, float threshold = 80) {
  PixelImage mask;
  mask.CopyFrom(picture);
  BuildEyeMask(mask, picture, threshold);
  return mask;
}

TEST(EyeMask, LoneSpotBecomesWhiteWithHaloOf116) {
  const PixelImage mask = EyeMaskOf(LightPictureWithDark({60, 50}, {{30, 25}}));
  for (std::int32_t y = 0; y < 50; ++y) {
    for (std::int32_t x = 0; x < 60; ++x) {
      const bool centre = x == 30 && y == 25;
      const bool halo = std::abs(x - 30) <= 3 && std::abs(y - 25) <= 3;
      ASSERT_EQ(mask.Pixel(x, y), GrayColor(centre ? 255 : halo ? 116 : 0)) << x << "," << y;
    }
  }
}

TEST(EyeMask, HaloOfTwoSpotsIs133WhereTheyOverlap) {
  const PixelImage mask = EyeMaskOf(LightPictureWithDark({60, 50}, {{30, 25}, {31, 25}}));
  EXPECT_EQ(mask.Pixel(29, 25), GrayColor(133));  // both in reach
  EXPECT_EQ(mask.Pixel(33, 25), GrayColor(133));
  EXPECT_EQ(mask.Pixel(27, 25), GrayColor(116));  // only the left one
  EXPECT_EQ(mask.Pixel(35, 25), GrayColor(0));
}

TEST(EyeMask, GreysBeforeTheGammaAreTheTruncatedWindowMean) {
  PixelImage mask = LightPictureWithDark({60, 50}, {{30, 25}, {31, 25}});
  const PixelImage picture = LightPictureWithDark({60, 50}, {{30, 25}, {31, 25}});
  MarkNearColor(mask, ChannelColor{}, 80, picture);
  KeepSmallSpots(mask, 15);
  SpreadSpots(mask, 3);
  EXPECT_EQ(mask.Pixel(30, 25), kWhite);
  EXPECT_EQ(mask.Pixel(27, 25), GrayColor(5));   // 255 / 49 = 5.2
  EXPECT_EQ(mask.Pixel(29, 22), GrayColor(10));  // 510 / 49 = 10.4
}

// A dark rectangle w x h at (40, 40) in a 120 x 120 picture, after
// MarkNearColor and KeepSmallSpots(15): the marked pixels that survive.
struct RectangleCase {
  int w, h;
  int kept_x0, kept_x1, kept_y0, kept_y1;  // surviving block, half-open; empty when x0 == x1
};

TEST(KeepSmallSpots, ShapesSurviveByTheirSize) {
  const RectangleCase cases[] = {
      {10, 10, 40, 50, 40, 50},                            // up to 15 across: all of it
      {15, 15, 40, 55, 40, 55}, {16, 16, 41, 55, 41, 55},  // 16 to 29 across: the pixels within 15 of both ends
      {20, 20, 45, 55, 45, 55}, {29, 5, 54, 55, 40, 45},
      {30, 20, 0, 0, 0, 0},  // 30 or more across in either direction: nothing
      {50, 20, 0, 0, 0, 0},     {5, 30, 0, 0, 0, 0},
  };
  for (const RectangleCase& c : cases) {
    std::vector<std::pair<int, int>> dark;
    for (int y = 40; y < 40 + c.h; ++y)
      for (int x = 40; x < 40 + c.w; ++x) dark.emplace_back(x, y);
    const PixelImage picture = LightPictureWithDark({120, 120}, dark);
    PixelImage mask;
    mask.CopyFrom(picture);
    MarkNearColor(mask, ChannelColor{}, 80, picture);
    KeepSmallSpots(mask, 15);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 120; ++x) {
        const bool kept = x >= c.kept_x0 && x < c.kept_x1 && y >= c.kept_y0 && y < c.kept_y1;
        ASSERT_EQ(mask.Pixel(x, y), kept ? kWhite : 0u) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

TEST(KeepSmallSpots, LeavesGreysAndUnmarkedPixelsInside) {
  PixelImage mask;
  mask.SetSize(40, 40);
  FillGray(mask, 77);
  mask.SetPixel(20, 20, kWhite);
  KeepSmallSpots(mask, 15);
  EXPECT_EQ(mask.Pixel(20, 20), kWhite);
  EXPECT_EQ(mask.Pixel(15, 24), GrayColor(77));
  EXPECT_EQ(mask.Pixel(14, 20), 0u);  // margin
  EXPECT_EQ(mask.Pixel(20, 25), 0u);
}

TEST(EyeMask, NothingNearTheEdgesCarriesWeight) {
  // Dark spots everywhere, some right inside the 15-pixel margin.
  PixelImage picture;
  MakeSpottedPicture(picture, {200, 170}, 7);
  for (int i = 0; i < 170; i += 9) picture.SetPixel(15, i, 0), picture.SetPixel(i, 15, 0);
  for (int i = 0; i < 170; i += 9) picture.SetPixel(184, i, 0), picture.SetPixel(i, 154, 0);
  const PixelImage mask = EyeMaskOf(picture);
  int greys_in_band = 0;
  for (std::int32_t y = 0; y < 170; ++y) {
    for (std::int32_t x = 0; x < 200; ++x) {
      const int from_edge = std::min({x, y, 199 - x, 169 - y});
      const ColorValue value = mask.Pixel(x, y);
      if (from_edge < 15) {
        ASSERT_NE(value, kWhite) << x << "," << y;
      }
      if (from_edge < 12) {
        ASSERT_EQ(value, 0u) << x << "," << y;
      }
      if (from_edge >= 12 && from_edge < 15 && value != 0) ++greys_in_band;
    }
  }
  EXPECT_GT(greys_in_band, 0) << "spots just inside the margin should reach into it";
}

TEST(EyeMask, SmallPicturesAreAllMargin) {
  for (const Size size : {Size{30, 200}, Size{200, 30}, Size{1, 1}}) {
    PixelImage picture;
    picture.SetSize(size.width, size.height);  // all black: everything marked
    const PixelImage mask = EyeMaskOf(picture, 255);
    for (std::int32_t y = 0; y < size.height; ++y)
      for (std::int32_t x = 0; x < size.width; ++x) ASSERT_EQ(mask.Pixel(x, y), 0u) << Name(size);
  }
}

TEST(MarkNearColor, ThresholdEnds) {
  PixelImage picture;
  picture.SetSize(4, 1);
  picture.SetPixel(0, 0, 0);
  picture.SetPixel(1, 0, 0xFEFFFF);  // average 254.67
  picture.SetPixel(2, 0, kWhite);
  picture.SetPixel(3, 0, GrayColor(80));
  PixelImage mask;
  mask.SetSize(4, 1);
  MarkNearColor(mask, ChannelColor{}, 0, picture);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.Pixel(x, 0), 0u) << "threshold 0 marks nothing";
  MarkNearColor(mask, ChannelColor{}, 255, picture);
  EXPECT_EQ(mask.Pixel(0, 0), kWhite);
  EXPECT_EQ(mask.Pixel(1, 0), kWhite);
  EXPECT_EQ(mask.Pixel(2, 0), 0u) << "pure white is never below 255";
  MarkNearColor(mask, ChannelColor{}, 80, picture);
  EXPECT_EQ(mask.Pixel(3, 0), 0u) << "the test is strict";
}

TEST(MaskFilters, EmptyPicturesAreLeftAlone) {
  PixelImage mask, picture;
  MarkNearColor(mask, ChannelColor{}, 80, picture);
  KeepSmallSpots(mask, 15);
  SpreadSpots(mask, 3);
  FillGray(mask, 255);
  BuildEyeMask(mask, picture, 80);
  EXPECT_TRUE(mask.Empty());
}

TEST(MaskFilters, SizeMismatchIsRefused) {
  PixelImage mask, picture;
  mask.SetSize(40, 40);
  picture.SetSize(40, 39);
  EXPECT_THROW(MarkNearColor(mask, ChannelColor{}, 80, picture), std::invalid_argument);
  EXPECT_THROW(BuildEyeMask(mask, picture, 80), std::invalid_argument);
}

TEST(FillGray, SetsEveryByte) {
  for (const int level : {0, 5, 255}) {
    PixelImage mask;
    MakeSpottedMask(mask, {13, 7}, 9, true);
    FillGray(mask, static_cast<std::uint8_t>(level));
    for (std::int32_t y = 0; y < 7; ++y)
      for (std::int32_t x = 0; x < 13; ++x) ASSERT_EQ(mask.Pixel(x, y), GrayColor(static_cast<std::uint8_t>(level)));
  }
}

}  // namespace
}  // namespace quorvel
