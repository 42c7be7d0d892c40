#pragma once
// The rendering filters written out literally: one channel at a time, with
// the arithmetic exactly as the filters define it. The production filters
// must give the same bytes; these are slow and only for comparison.

#include <cstdint>

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"

namespace quorvel::reference {

// 1/255 and 1/3 rounded upward, 1/255 rounded to nearest, all to the
// extended format, derived here by division under the rounding mode.
long double R255Upward();
long double R3Upward();
long double R255Nearest();

// The shade t of one channel: ((weight x strength) x R255 x sum) x R3.
long double LiteralShade(int weight, int difference_sum, float strength);
// trunc(source - t), clamped to 0..255.
std::uint8_t LiteralShadedValue(int source, long double shade);

void LiteralShadeEdges(PixelImage& dst, float strength, const PixelImage& src, const PixelImage& weight);
std::uint8_t LiteralGammaValue(int value, float exponent);
std::uint8_t LiteralSigmoidValue(int value, float width);
void LiteralApplyGamma(PixelImage& image, float exponent);
void LiteralApplySigmoid(PixelImage& image, float width);

// Resets the outermost rows and columns of result from original, then
// shades, then the gamma curve, then the S-curve (the curves only when
// parameters.tone_curves).
void LiteralRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                         const RenderParameters& parameters);

}  // namespace quorvel::reference
