#pragma once
// Pictures of random bytes for comparing filters with their literal forms.

#include <cstdint>
#include <random>

#include "core/pixel_image.h"

namespace quorvel::testing {

// Every byte uniform in 0..255.
inline void FillRandom(PixelImage& picture, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  picture.SetSize(width, height);
  std::mt19937 random(seed);
  std::uint8_t* data = picture.Data();
  for (std::int64_t i = 0; i < std::int64_t{3} * width * height; ++i) data[i] = static_cast<std::uint8_t>(random());
}

// A grey mask: each pixel 0 or 255 (half the time) or a random grey.
inline void FillRandomMask(PixelImage& mask, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  mask.SetSize(width, height);
  std::mt19937 random(seed);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const auto r = static_cast<std::uint32_t>(random());
      const std::uint8_t level = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
      mask.SetPixel(x, y, GrayColor(level));
    }
  }
}

inline bool SamePixels(const PixelImage& a, const PixelImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (std::int32_t y = 0; y < a.Height(); ++y)
    for (std::int32_t x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

}  // namespace quorvel::testing
