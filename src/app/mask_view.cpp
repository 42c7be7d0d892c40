#include "app/mask_view.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void PaintMaskView(PixelImage& view, const PixelImage& result, const PixelImage& mask,
                   const std::vector<PlacedEye>& eyes, int pupil_position) {
  view.CopyFrom(result);
  constexpr int kTint[3] = {255, 64, 255};  // blue, green, red: magenta
  for (std::int32_t y = 0; y < view.Height(); ++y) {
    std::uint8_t* pixel = view.Data() + y * view.Stride();
    const std::uint8_t* weight = mask.Data() + y * mask.Stride();
    for (std::int32_t i = 0; i < view.Stride(); ++i) {
      const int w = weight[i] / 2;  // at most half tint: the picture stays visible
      pixel[i] = static_cast<std::uint8_t>((pixel[i] * (255 - w) + kTint[i % 3] * w) / 255);
    }
  }
  const double size = EyeRegionSizeFactor(pupil_position);
  for (const PlacedEye& eye : eyes) {
    const double reach_x = eye.eye_distance / 100.0 * kEyeRegionReach * size, reach_y = reach_x * kEyeRegionHeight;
    const int steps = std::max(16, static_cast<int>(8 * reach_x));
    for (int step = 0; step < steps; ++step) {
      const double angle = 2 * std::acos(-1.0) * step / steps;
      const auto x = static_cast<std::int32_t>(std::floor(eye.x / 100.0 + reach_x * std::cos(angle)));
      const auto y = static_cast<std::int32_t>(std::floor(eye.y / 100.0 + reach_y * std::sin(angle)));
      if (x >= 0 && y >= 0 && x < view.Width() && y < view.Height()) view.SetPixel(x, y, 0x00FFFF);
    }
  }
}

}  // namespace quorvel
