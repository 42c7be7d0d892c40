#pragma once
// The rendering sequence the window runs on every adjustment.

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/skin_mask.h"
#include "imaging/tone_curves.h"

namespace quorvel {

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
// Throws std::invalid_argument unless skin is null, empty or made for a
// picture of original's size.
void CheckSkinMaskFor(const SkinMask* skin, const PixelImage& original);

}  // namespace quorvel
