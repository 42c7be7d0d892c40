// The rendering sequence in one pass over the picture: each row is shaded
// from the original and at once mapped through the gamma curve and the
// S-curve composed into one table.

#include "imaging/render_result.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <stdexcept>

#include "imaging/edge_shading.h"
#include "imaging/parallel_rows.h"
#include "imaging/tone_curves.h"

namespace quorvel {

void PrepareRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask) {
  const std::int32_t width = original.Width(), height = original.Height();
  if (mask.Width() != width || mask.Height() != height)
    throw std::invalid_argument("RenderResult: mask and original of different sizes");
  if (&result == &original || &result == &mask)
    throw std::invalid_argument("RenderResult: result must be a picture of its own");
  if (result.Width() != width || result.Height() != height) result.SetSize(width, height);
}

void CheckSkinMaskFor(const SkinMask* skin, const PixelImage& original) {
  if (skin != nullptr && !skin->Empty() &&
      (skin->FullWidth() != original.Width() || skin->FullHeight() != original.Height()))
    throw std::invalid_argument("RenderResult: skin mask made for a picture of another size");
}

void MapRowThroughCurves(const ToneCurves& curves, const SkinMask* skin, std::int32_t y, std::uint8_t* weights,
                         const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  if (skin == nullptr || skin->Empty()) {
    curves.MapWhole(in, out, pixels);
    return;
  }
  curves.MapUnderSkin(in, skin->Row(y, weights) ? weights : nullptr, out, pixels);
}

void RenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                  const RenderParameters& parameters, const SkinMask* skin) {
  PrepareRenderResult(result, original, mask);
  CheckSkinMaskFor(skin, original);
  if (original.Empty()) return;
  const std::int32_t width = original.Width(), height = original.Height();

  const EdgeShading shading(parameters.edge_strength);
  const ToneCurves curves(parameters);
  const std::ptrdiff_t stride = result.Stride();
  const std::uint8_t* src = original.Data();
  const std::uint8_t* weight = mask.Data();
  std::uint8_t* out = result.Data();

  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint8_t> weights(static_cast<std::size_t>(skin != nullptr ? width : 0));
    for (std::int32_t y = first; y < end; ++y) {
      const std::ptrdiff_t row = y * stride;
      // The outermost rows and columns are the original's, under the curves:
      // a rendering never depends on the ones before it.
      if (y == 0 || y == height - 1 || width < 3) {
        MapRowThroughCurves(curves, skin, y, weights.data(), src + row, out + row, static_cast<std::size_t>(width));
        continue;
      }
      // Shade the interior, then map the whole row, still in cache, at once.
      std::memcpy(out + row, src + row, 3);
      shading.ShadeRow(src + row + 3 - stride, src + row + 3, src + row + 3 + stride, weight + row + 3,
                       out + row + 3, stride - 6);
      std::memcpy(out + row + stride - 3, src + row + stride - 3, 3);
      MapRowThroughCurves(curves, skin, y, weights.data(), out + row, out + row, static_cast<std::size_t>(width));
    }
  });
}

}  // namespace quorvel
