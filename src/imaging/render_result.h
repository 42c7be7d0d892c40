#pragma once
// The rendering sequence the window runs on every adjustment.

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/tone_curves.h"

namespace quorvel {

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
