#pragma once
// The retouching filters. Each takes the picture it changes first, changes
// it in place and returns nothing. Pictures are 24-bit; masks are grey
// (three equal channels), 255 full weight, 0 none.

#include <cstdint>

#include "core/pixel_image.h"

namespace quorvel {

// The program's own picture class for the result and the mask.
class TRovivBitmap : public PixelImage {};

// A colour given as one integer per channel.
struct ChannelColor {
  int blue = 0;
  int green = 0;
  int red = 0;
};

// Rebuilds the interior of dst from src, darkening (strength > 0) or
// lightening (strength < 0) each channel in proportion to its local edge
// strength and to the weight's channel: with dv and dh the absolute
// differences of the channel's vertical and horizontal neighbours in src,
// t = ((M x strength) x R255 x (dv + dh)) x R3 in extended precision (R255,
// R3: 1/255 and 1/3 rounded upward), the new value is trunc(S - t) clamped
// to 0..255. The outermost rows and columns of dst are left as they were.
// Throws std::invalid_argument for pictures of different sizes or a
// strength that is not finite; src or weight may be dst itself.
void ShadeEdges(PixelImage& dst, float strength, const PixelImage& src, const PixelImage& weight);

// Power curve: v -> trunc(pow(double(v x R255), exponent) x 255), the
// product and the last one in extended precision.
void ApplyGamma(PixelImage& image, float exponent);

// Logistic S-curve of the given width, stretched so 0 stays 0, with the
// single-precision roundings of t = v x R255, s1, the stretched numerator
// and the quotient. Throws std::invalid_argument unless width > 0.
void ApplySigmoid(PixelImage& image, float width);

// Writes white where the mean distance of src's channels from reference is
// below threshold, black elsewhere.
void MarkNearColor(PixelImage& mask, ChannelColor reference, float threshold, const PixelImage& src);

// Keeps only white pixels that have a non-white pixel within reach on each
// of their four arms; clears the margin of width reach.
void KeepSmallSpots(PixelImage& mask, int reach);

// Turns each non-white pixel into the truncated mean grey of the
// (2 half_width + 1)^2 box around it; clears the margin of width half_width.
void SpreadSpots(PixelImage& mask, int half_width);

// Sets every byte of every pixel to level.
void FillGray(PixelImage& mask, std::uint8_t level);

// The eye-area mask: dark pixels of src, small spots only, spread into a
// soft halo and lifted by a gamma of 0.2.
void BuildEyeMask(PixelImage& mask, const PixelImage& src, float threshold);

}  // namespace quorvel
