/*
 * Compares renderings of one portrait at different resolutions by bringing them to a common size
 * and averaging the byte differences over a rectangle. ChangeRatio builds on the other two
 * measures: ReduceTo shrinks the large pair, then MeanAbsoluteDifference measures the large and
 * the small change. EnlargeTwice goes the other way and makes a picture of double size. The
 * functions share no state and write just to the picture passed first.
 */
#include "scale_measures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "imaging/working_scale.h"

namespace quorvel::testing {

// Sizes are checked but region is not: it must lie inside the pictures. An empty region gives 0 /
// 0, which is NaN.
double MeanAbsoluteDifference(const PixelImage& a, const PixelImage& b, Region region) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) throw std::invalid_argument("pictures of different sizes");
  std::int64_t sum = 0;
  for (std::int32_t y = region.y; y < region.y + region.height; ++y) {
    const std::uint8_t* pa = a.Row(y) + 3 * region.x;
    const std::uint8_t* pb = b.Row(y) + 3 * region.x;
    for (std::int32_t i = 0; i < 3 * region.width; ++i) sum += std::abs(pa[i] - pb[i]);
  }
  return static_cast<double>(sum) / (3.0 * region.width * region.height);
}

// A result of 0.75 means the large picture's change is three quarters as strong. The region is in
// small pixels. If the small pair is identical there, the division by zero yields infinity or NaN.
double ChangeRatio(const PixelImage& large_shaded, const PixelImage& large_unshaded, const PixelImage& small_shaded,
                   const PixelImage& small_unshaded, Region region) {
  PixelImage shaded, unshaded;
  ReduceTo(shaded, large_shaded, small_shaded.Width(), small_shaded.Height());
  ReduceTo(unshaded, large_unshaded, small_shaded.Width(), small_shaded.Height());
  return MeanAbsoluteDifference(shaded, unshaded, region) /
         MeanAbsoluteDifference(small_shaded, small_unshaded, region);
}

void ReduceTo(PixelImage& small, const PixelImage& large, std::int32_t width, std::int32_t height) {
  // The size has to be set first, because ReduceByArea takes its target size from small.
  small.SetSize(width, height);
  ReduceByArea(small, large);
}

namespace {

// Catmull-Rom weights for the samples at -1, 0, 1, 2 around a point t of
// the way from sample 0 to sample 1.
void CubicWeights(double t, double weights[4]) {
  // The weights add up to 1, so flat areas keep their value. For t = 0.25 they are about -0.070,
  // 0.867, 0.227 and -0.023.
  weights[0] = ((-t + 2) * t - 1) * t / 2;
  weights[1] = ((3 * t - 5) * t * t + 2) / 2;
  weights[2] = ((-3 * t + 4) * t + 1) * t / 2;
  weights[3] = (t - 1) * t * t / 2;
}

}  // namespace

void EnlargeTwice(PixelImage& large, const PixelImage& small) {
  const std::int32_t width = small.Width(), height = small.Height();
  large.SetSize(2 * width, 2 * height);
  // Large pixel i has its centre at (i + 0.5) / 2 - 0.5 in small pixels:
  // a quarter before or after a small pixel's centre.
  const auto place = [](std::int32_t i, std::int32_t& base, double weights[4]) {
    const double position = (i + 0.5) / 2 - 0.5;
    // Floor rather than a plain cast: i = 0 lies at -0.25, which must give base -1 and t = 0.75,
    // not base 0 and a negative t.
    base = static_cast<std::int32_t>(std::floor(position));
    CubicWeights(position - base, weights);
  };
  for (std::int32_t y = 0; y < 2 * height; ++y) {
    std::int32_t base_y;
    double wy[4];
    place(y, base_y, wy);
    for (std::int32_t x = 0; x < 2 * width; ++x) {
      std::int32_t base_x;
      double wx[4];
      place(x, base_x, wx);
      for (int c = 0; c < 3; ++c) {
        double value = 0;
        for (int j = 0; j < 4; ++j) {
          const std::uint8_t* row = small.Row(std::clamp(base_y - 1 + j, 0, height - 1));
          for (int i = 0; i < 4; ++i) value += wy[j] * wx[i] * row[3 * std::clamp(base_x - 1 + i, 0, width - 1) + c];
        }
        // The negative outer weights can push the value past 0 or 255 beside sharp edges, so it is
        // clamped before narrowing.
        large.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
}

}  // namespace quorvel::testing
