#pragma once
// Measures of how the retouching looks at different resolutions of the same
// portrait: the size of the change the edge shading makes, compared after
// reducing everything back to the small picture's size.

#include <cstdint>

#include "core/pixel_image.h"

namespace quorvel::testing {

// A rectangle of pixels.
struct Region {
  std::int32_t x, y, width, height;
};

// The eyes and brows of the 512 x 512 sample portrait.
inline constexpr Region kSampleEyes{176, 88, 96, 48};

inline Region WholePicture(const PixelImage& picture) { return {0, 0, picture.Width(), picture.Height()}; }

// Mean over region of |a - b - (c - d)| channel by channel: with c and d
// empty, the mean absolute difference of a and b.
double MeanAbsoluteDifference(const PixelImage& a, const PixelImage& b, Region region);

// Ratio of the mean absolute changes (shaded - unshaded) of the reduced
// large pictures and of the small ones, over region.
double ChangeRatio(const PixelImage& large_shaded, const PixelImage& large_unshaded, const PixelImage& small_shaded,
                   const PixelImage& small_unshaded, Region region);

// large reduced by area to small's size; small is resized to width x height.
void ReduceTo(PixelImage& small, const PixelImage& large, std::int32_t width, std::int32_t height);

// small enlarged to twice its width and height with a Catmull-Rom cubic,
// the samples clamped at the picture's edges: a fixed, smooth enlargement.
void EnlargeTwice(PixelImage& large, const PixelImage& small);

}  // namespace quorvel::testing
