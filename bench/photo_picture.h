#pragma once
// A generated stand-in for a portrait photograph, used by the benchmarks:
// smooth skin-like shading with fine grain, a few soft-edged shapes that give
// real edges, and a few dozen small dark pupil-like spots. The same size and
// seed always give the same picture.

#include <cstdint>

#include "core/pixel_image.h"

namespace quorvel::bench {

inline constexpr std::uint32_t kPhotoSeed = 20261215;
inline constexpr int kPhotoSpotCount = 40;

// Fills picture with a width x height photo-like picture.
void MakePhotoPicture(PixelImage& picture, std::int32_t width, std::int32_t height, std::uint32_t seed = kPhotoSeed);

// Width and height of a 3:2 picture of about the given number of megapixels.
struct PictureSize {
  std::int32_t width;
  std::int32_t height;
};
PictureSize PhotoSize(double megapixels);

}  // namespace quorvel::bench
