/*
 * Copies the retouched picture, blends the eye and skin weights into its bytes row by row, then
 * plots the eye region edges point by point on top, so that no tint covers an outline.
 */
#include "app/mask_view.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void PaintMaskView(PixelImage& view, const PixelImage& result, const PixelImage& mask, const SkinMask& skin,
                   const std::vector<PlacedEye>& eyes, int pupil_position) {
  view.CopyFrom(result);
  constexpr int kEyeTint[3] = {255, 64, 255};  // blue, green, red: magenta
  constexpr int kSkinTint[3] = {96, 255, 0};   // green
  // At most half tint: the picture stays visible.
  const auto tint = [](std::uint8_t& value, int weight, int colour) {
    // Full weight 255 gives w = 127: a value of 100 under colour 255 becomes (100 * 128 + 255 *
    // 127) / 255 = 177.
    const int w = weight / 2;
    value = static_cast<std::uint8_t>((value * (255 - w) + colour * w) / 255);
  };
  std::vector<std::uint8_t> skin_row(static_cast<std::size_t>(view.Width()));
  for (std::int32_t y = 0; y < view.Height(); ++y) {
    std::uint8_t* pixel = view.Data() + y * view.Stride();
    const std::uint8_t* weight = mask.Data() + y * mask.Stride();
    for (std::int32_t i = 0; i < view.Stride(); ++i) tint(pixel[i], weight[i], kEyeTint[i % 3]);
    if (skin.Empty() || !skin.Row(y, skin_row.data())) continue;
    // i / 3 is the pixel of byte i, so rows must be 3 * Width() bytes without padding, or skin_row
    // is read past its end.
    for (std::int32_t i = 0; i < view.Stride(); ++i)
      tint(pixel[i], skin_row[static_cast<std::size_t>(i / 3)], kSkinTint[i % 3]);
  }
  for (const EyeRegion& region : EyeRegionsOf(eyes, pupil_position, view.Width(), view.Height())) {
    // Size 10 gives 40 points, size 3 the minimum of 16.
    const int steps = std::max(16, static_cast<int>(4 * region.size));
    for (int step = 0; step < steps; ++step) {
      const EdgePoint edge = EyeRegionEdgeAt(region, 2 * std::acos(-1.0) * step / steps);
      const auto x = static_cast<std::int32_t>(std::floor(edge.x)), y = static_cast<std::int32_t>(std::floor(edge.y));
      if (x >= 0 && y >= 0 && x < view.Width() && y < view.Height()) view.SetPixel(x, y, 0x00FFFF);
    }
  }
}

}  // namespace quorvel
