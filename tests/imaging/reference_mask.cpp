/*
 * Builds the mask the slow way, one pixel at a time, in long double with narrowing to float or
 * double at fixed points. LiteralBuildEyeMask runs the four steps in place on one mask, and each
 * step reads what the last one left: the spot filters look for exact white, which the marking step
 * writes. Both spot filters read neighbours from a copy taken at entry, so pixels already
 * rewritten don't influence later ones. The loops run over the mask's size, so the caller sizes
 * the mask first and src must cover it.
 */
#include "reference_mask.h"

#include <cmath>
#include <limits>

namespace quorvel::reference {

namespace {

// The intermediate results must round to 64 significant bits. Where long double is a plain double
// or wider, a truncated byte could come out different.
static_assert(std::numeric_limits<long double>::digits == 64);

// With margin 3 and width 10, columns 0..2 and 7..9 are margin. A picture no wider than twice the
// margin is all margin, so the filters' neighbour reads stay inside the picture.
bool InMargin(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::int64_t margin) {
  return x < margin || x >= width - margin || y < margin || y >= height - margin;
}

}  // namespace

bool LiteralIsNear(const std::uint8_t* bgr, ChannelColor reference, float threshold) {
  const int ref[3] = {reference.blue, reference.green, reference.red};
  float sum = 0;
  for (int c = 0; c < 3; ++c) {
    const long double reference_value = static_cast<long double>(static_cast<float>(ref[c]));
    const long double difference = static_cast<long double>(bgr[c]) - reference_value;
    const double distance = std::fabs(static_cast<double>(difference));
    sum = static_cast<float>(static_cast<long double>(sum) + static_cast<long double>(distance));
  }
  // The comparison is strict: a pixel of 80, 80, 80 against black sums to 240, its mean is 80, and
  // a threshold of 80 rejects it.
  const float mean = static_cast<float>(static_cast<long double>(sum) * (1.0L / 3.0L));
  return mean < threshold;
}

void LiteralMarkNearColor(PixelImage& mask, ChannelColor reference, float threshold, const PixelImage& src) {
  for (std::int32_t y = 0; y < mask.Height(); ++y) {
    const std::uint8_t* in = src.Row(y);
    std::uint8_t* out = mask.Row(y);
    for (std::int32_t x = 0; x < mask.Width(); ++x) {
      const std::uint8_t level = LiteralIsNear(in + 3 * x, reference, threshold) ? 255 : 0;
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = level;
    }
  }
}

// A white pixel stays only if each of its four arms meets a non-white pixel within reach. With
// reach 15, a row of 16 white pixels loses its first and last, which see 15 whites on one side; a
// row of 15 loses none to the horizontal arms.
void LiteralKeepSmallSpots(PixelImage& mask, int reach) {
  PixelImage snapshot;
  snapshot.CopyFrom(mask);
  const std::int32_t width = mask.Width(), height = mask.Height();
  const auto arm_all_white = [&](std::int32_t x, std::int32_t y, int step_x, int step_y) {
    for (int k = 1; k <= reach; ++k)
      if (snapshot.Pixel(x + k * step_x, y + k * step_y) != kWhite) return false;
    return true;
  };
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      if (InMargin(x, y, width, height, reach)) {
        mask.SetPixel(x, y, 0);
        continue;
      }
      if (mask.Pixel(x, y) != kWhite) continue;
      if (arm_all_white(x, y, -1, 0) || arm_all_white(x, y, 1, 0) || arm_all_white(x, y, 0, -1) ||
          arm_all_white(x, y, 0, 1))
        mask.SetPixel(x, y, 0);
    }
  }
}

// Each non-white pixel outside the margin becomes the mean of its window, taken over whole colour
// numbers and scaled to 0..255. With half_width 3, one white among 49 pixels gives 255 / 49 = 5.2,
// stored as 5.
void LiteralSpreadSpots(PixelImage& mask, int half_width) {
  PixelImage snapshot;
  snapshot.CopyFrom(mask);
  const std::int32_t width = mask.Width(), height = mask.Height();
  const long double side = 2 * static_cast<long double>(half_width) + 1;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      if (InMargin(x, y, width, height, half_width)) {
        mask.SetPixel(x, y, 0);
        continue;
      }
      if (mask.Pixel(x, y) == kWhite) continue;
      float sum = 0;
      // The order of summing matters because the sum is rounded to float after each addition:
      // three whites make 50331645, which float holds as 50331644.
      for (int dx = -half_width; dx <= half_width; ++dx)
        for (int dy = -half_width; dy <= half_width; ++dy)
          sum = static_cast<float>(static_cast<long double>(sum) + snapshot.Pixel(x + dx, y + dy));
      const float m = static_cast<float>(static_cast<long double>(sum) / side / side * (1.0L / 16777215.0L));
      const auto g = static_cast<std::uint8_t>(static_cast<std::int64_t>(255 * static_cast<long double>(m)));
      mask.SetPixel(x, y, g * 65793u);
    }
  }
}

// Raising to a power below one lifts dark greys strongly: 5 becomes 116, while 0 and 255 stay as
// they are.
void LiteralMaskGamma(PixelImage& mask) {
  const float exponent = 0.2f;
  for (std::int32_t y = 0; y < mask.Height(); ++y) {
    std::uint8_t* row = mask.Row(y);
    for (std::int32_t i = 0; i < 3 * mask.Width(); ++i) {
      const long double p = row[i] * (1.0L / 255.0L);
      const long double q = static_cast<long double>(std::pow(static_cast<double>(p), static_cast<double>(exponent)));
      row[i] = static_cast<std::uint8_t>(static_cast<std::int64_t>(q * 255));
    }
  }
}

void LiteralBuildEyeMask(PixelImage& mask, const PixelImage& src, float threshold) {
  LiteralMarkNearColor(mask, ChannelColor{0, 0, 0}, threshold, src);
  LiteralKeepSmallSpots(mask, 15);
  LiteralSpreadSpots(mask, 3);
  LiteralMaskGamma(mask);
}

}  // namespace quorvel::reference
