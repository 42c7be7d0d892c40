#pragma once
// The rendering sequence the window runs on every adjustment.

#include <memory>

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/skin_mask.h"
#include "imaging/tone_curves.h"

namespace quorvel {

class EdgeShading;

// RenderResult a band of rows at a time: the shading and the curves are
// made once, then any band of rows can be rendered, in any order, with the
// same bytes as the whole rendering.
class NativeRendering {
 public:
  // skin: the faces' skin the whitening goes on, or null for the whole
  // picture; it must outlive this.
  NativeRendering(std::int32_t width, std::int32_t height, const RenderParameters& parameters,
                  const SkinMask* skin = nullptr);
  ~NativeRendering();

  // Renders rows first .. end - 1 of a width x height picture. original,
  // weight and out point at row first, 3 x width bytes a row; the shading
  // also reads the original's rows first - 1 and end where the picture has
  // them, so out must not be the original.
  void RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original, const std::uint8_t* weight,
                  std::uint8_t* out) const;

 private:
  std::int32_t width_, height_;
  std::unique_ptr<EdgeShading> shading_;
  ToneCurves curves_;
  const SkinMask* skin_;  // null when the whole picture is whitened
};

// The rendering sequence: edge shading of original weighted by mask into
// result, then the gamma curve and the S-curve. The outermost rows and
// columns of result are first reset from original, so a rendering depends
// only on its inputs, never on earlier renderings. result must already have
// the original's size (an empty picture renders nothing). With a skin mask
// of faces, the gamma curve whitens only the skin (see ToneCurves).
void RenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                  const RenderParameters& parameters, const SkinMask* skin = nullptr);

// Full-size row y through curves: under skin's weight, or over the whole
// picture without a skin mask (null or empty); weights holds the row's
// weights (full width bytes).
void MapRowThroughCurves(const ToneCurves& curves, const SkinMask* skin, std::int32_t y, std::uint8_t* weights,
                         const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// RenderResult's checks and sizing: throws std::invalid_argument unless mask
// has original's size and result is a picture of its own, then gives result
// original's size. For the renderings at other scales.
void PrepareRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask);

}  // namespace quorvel
