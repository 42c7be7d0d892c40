#pragma once
// The rendering sequence the window runs on every adjustment.

#include <memory>

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/tone_curves.h"

namespace quorvel {

class EdgeShading;

// RenderResult a band of rows at a time: the shading and the curves are
// made once, then any band of rows can be rendered, in any order, with the
// same bytes as the whole rendering.
class NativeRendering {
 public:
  NativeRendering(std::int32_t width, std::int32_t height, const RenderParameters& parameters);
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
  ByteTable curves_;
};

// The rendering sequence: edge shading of original weighted by mask into
// result, then the gamma curve and the S-curve. The outermost rows and
// columns of result are first reset from original, so a rendering depends
// only on its inputs, never on earlier renderings. result must already have
// the original's size (an empty picture renders nothing).
void RenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                  const RenderParameters& parameters);

// The gamma curve then the S-curve of parameters as one table; the identity
// when parameters leave the tone curves out.
ByteTable ToneCurvesTable(const RenderParameters& parameters);

// RenderResult's checks and sizing: throws std::invalid_argument unless mask
// has original's size and result is a picture of its own, then gives result
// original's size. For the renderings at other scales.
void PrepareRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask);

}  // namespace quorvel
