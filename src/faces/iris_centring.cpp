#include "faces/iris_centring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel {

namespace {

// An iris is about a fifth of the eye distance across; the ring around the
// square it fills reaches twice as far, over the white and the lids.
constexpr double kIrisRadius = 0.09;
constexpr double kRingRadius = 2 * kIrisRadius;
// A spot at the window's edge counts half of one at the start.
constexpr double kDistancePenalty = 0.5;

// Sums of a patch's brightness over any rectangle, from one table.
class BrightnessSums {
 public:
  BrightnessSums(const PixelImage& picture, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
      : left_(left), top_(top), width_(width), height_(height),
        sums_(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1), 0) {
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = picture.Row(top + y) + 3 * std::ptrdiff_t{left};
      std::int64_t across = 0;
      for (std::int32_t x = 0; x < width; ++x) {
        // Red counts double: skin is bright in red, every iris colour dark.
        across += row[3 * x] + row[3 * x + 1] + 2 * row[3 * x + 2];
        At(x + 1, y + 1) = At(x + 1, y) + across;
      }
    }
  }

  std::int64_t Count(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    x0 = std::clamp(x0 - left_, 0, width_);
    x1 = std::clamp(x1 - left_, 0, width_);
    y0 = std::clamp(y0 - top_, 0, height_);
    y1 = std::clamp(y1 - top_, 0, height_);
    return std::max<std::int64_t>(0, std::int64_t{x1 - x0} * (y1 - y0));
  }

  std::int64_t RawSum(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    x0 = std::clamp(x0 - left_, 0, width_);
    x1 = std::clamp(x1 - left_, 0, width_);
    y0 = std::clamp(y0 - top_, 0, height_);
    y1 = std::clamp(y1 - top_, 0, height_);
    return x1 > x0 && y1 > y0 ? Sum(x0, y0, x1, y1) : 0;
  }

 private:
  std::int64_t Sum(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    return At(x1, y1) - At(x0, y1) - At(x1, y0) + At(x0, y0);
  }
  std::int64_t& At(std::int32_t x, std::int32_t y) {
    return sums_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_ + 1) + static_cast<std::size_t>(x)];
  }
  std::int64_t At(std::int32_t x, std::int32_t y) const {
    return sums_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_ + 1) + static_cast<std::size_t>(x)];
  }

  std::int32_t left_, top_, width_, height_;
  std::vector<std::int64_t> sums_;
};

}  // namespace

IrisFound CentreOnIris(const PixelImage& picture, const IrisSearch& search) {
  IrisFound found{search.x, search.y, 0};
  if (picture.Empty() || !(search.eye_distance > 0) || picture.BitsPerPixel() != 24) return found;
  const auto inner = static_cast<std::int32_t>(std::max(1.0, std::round(kIrisRadius * search.eye_distance)));
  const auto ring = static_cast<std::int32_t>(std::max(2.0, std::round(kRingRadius * search.eye_distance)));
  const double window = kIrisWindow * search.eye_distance;
  const auto reach = static_cast<std::int32_t>(std::ceil(window)) + ring + 1;
  const auto start_x = static_cast<std::int32_t>(std::floor(search.x));
  const auto start_y = static_cast<std::int32_t>(std::floor(search.y));
  const std::int32_t left = std::max(0, start_x - reach), top = std::max(0, start_y - reach);
  const std::int32_t right = std::min(picture.Width(), start_x + reach + 1);
  const std::int32_t bottom = std::min(picture.Height(), start_y + reach + 1);
  if (right <= left || bottom <= top) return found;
  const BrightnessSums sums(picture, left, top, right - left, bottom - top);

  double best = 0;
  const auto span = static_cast<std::int32_t>(std::floor(window));
  for (std::int32_t dy = -span; dy <= span; ++dy)
    for (std::int32_t dx = -span; dx <= span; ++dx) {
      const double distance = std::hypot(dx, dy) / window;
      if (distance > 1) continue;
      const std::int32_t cx = start_x + dx, cy = start_y + dy;
      if (cx < 0 || cy < 0 || cx >= picture.Width() || cy >= picture.Height()) continue;
      const std::int64_t spot_count = sums.Count(cx - inner, cy - inner, cx + inner + 1, cy + inner + 1);
      const std::int64_t all_count = sums.Count(cx - ring, cy - ring, cx + ring + 1, cy + ring + 1);
      if (spot_count <= 0 || all_count <= spot_count) continue;
      const std::int64_t spot_sum = sums.RawSum(cx - inner, cy - inner, cx + inner + 1, cy + inner + 1);
      const std::int64_t all_sum = sums.RawSum(cx - ring, cy - ring, cx + ring + 1, cy + ring + 1);
      const double spot = static_cast<double>(spot_sum) / (4.0 * static_cast<double>(spot_count));
      const double around = static_cast<double>(all_sum - spot_sum) / (4.0 * static_cast<double>(all_count - spot_count));
      const double contrast = around - spot;
      const double weighed = contrast * (1 - kDistancePenalty * distance * distance);
      if (weighed > best) {
        best = weighed;
        found = {cx + 0.5, cy + 0.5, contrast};
      }
    }
  return found;
}

}  // namespace quorvel
