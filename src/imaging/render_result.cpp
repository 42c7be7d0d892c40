// The rendering sequence in one pass over the picture: each row is shaded
// from the original and at once mapped through the gamma curve and the
// S-curve composed into one table.

#include "imaging/render_result.h"

#include <cstring>
#include <vector>
#include <stdexcept>

#include "imaging/edge_shading.h"
#include "imaging/parallel_rows.h"
#include "imaging/tone_curves.h"

namespace quorvel {

// Runs edge shading and the tone curves over a picture in bands of rows. RenderResult has
// PrepareRenderResult check and size the target before it takes any stride or pointer, then builds
// one NativeRendering that every band shares through const calls. Each band's RenderRows shades a
// row into the output and passes it to MapRowThroughCurves, which picks the plain or the
// skin-weighted mapping.
void PrepareRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask) {
  const std::int32_t width = original.Width(), height = original.Height();
  if (mask.Width() != width || mask.Height() != height)
    throw std::invalid_argument("RenderResult: mask and original of different sizes");
  if (&result == &original || &result == &mask)
    throw std::invalid_argument("RenderResult: result must be a picture of its own");
  if (result.Width() != width || result.Height() != height) result.SetSize(width, height);
}

void MapRowThroughCurves(const ToneCurves& curves, const SkinMask* skin, std::int32_t y, std::uint8_t* weights,
                         const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  if (skin == nullptr || skin->Empty()) {
    curves.MapWhole(in, out, pixels);
    return;
  }
  // The buffer is reused from row to row, so when Row returns false null is passed on instead of
  // whatever it holds.
  curves.MapUnderSkin(in, skin->Row(y, weights) ? weights : nullptr, out, pixels);
}

NativeRendering::NativeRendering(std::int32_t width, std::int32_t height, const RenderParameters& parameters,
                                 const SkinMask* skin)
    : width_(width),
      height_(height),
      shading_(std::make_unique<EdgeShading>(parameters.edge_strength)),
      curves_(parameters),
      skin_(skin != nullptr && !skin->Empty() ? skin : nullptr) {
  // An empty mask was already stored as null above, so its size is not checked.
  if (skin_ != nullptr && (skin_->FullWidth() != width || skin_->FullHeight() != height))
    throw std::invalid_argument("NativeRendering: skin mask made for a picture of another size");
}

// Defined here because the header only declares EdgeShading, and unique_ptr needs the complete
// type to delete it.
NativeRendering::~NativeRendering() = default;

void NativeRendering::RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original,
                                 const std::uint8_t* weight, std::uint8_t* out) const {
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width_;
  // Made per call, so bands on different threads never share it; it stays empty without a skin
  // mask.
  std::vector<std::uint8_t> weights(static_cast<std::size_t>(skin_ != nullptr ? width_ : 0));
  const auto pixels = static_cast<std::size_t>(width_);
  for (std::int32_t y = first; y < end; ++y) {
    // The pointers start at row first while y counts from the picture's top: with first 10, y 12
    // and width 100, row is 2 x 300 = 600.
    const std::ptrdiff_t row = (y - first) * stride;
    const std::uint8_t* src = original + row;
    std::uint8_t* dst = out + row;
    // The outermost rows and columns are the original's, under the curves:
    // a rendering never depends on the ones before it.
    if (y == 0 || y == height_ - 1 || width_ < 3) {
      MapRowThroughCurves(curves_, skin_, y, weights.data(), src, dst, pixels);
      continue;
    }
    // Shade the interior, then map the whole row, still in cache, at once.
    std::memcpy(dst, src, 3);
    // Leaves out one pixel at each end, whose bytes serve only as neighbours: at width 100, 294 of
    // 300 bytes are shaded.
    shading_->ShadeRow(src + 3 - stride, src + 3, src + 3 + stride, weight + row + 3, dst + 3, stride - 6);
    std::memcpy(dst + stride - 3, src + stride - 3, 3);
    MapRowThroughCurves(curves_, skin_, y, weights.data(), dst, dst, pixels);
  }
}

void RenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                  const RenderParameters& parameters, const SkinMask* skin) {
  PrepareRenderResult(result, original, mask);
  if (original.Empty()) return;
  const NativeRendering rendering(original.Width(), original.Height(), parameters, skin);
  const std::ptrdiff_t stride = result.Stride();
  ForEachRowBand(original.Height(), original.Width(), [&](std::int32_t first, std::int32_t end) {
    rendering.RenderRows(first, end, original.Data() + first * stride, mask.Data() + first * stride,
                         result.Data() + first * stride);
  });
}

}  // namespace quorvel
