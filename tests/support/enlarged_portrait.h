#pragma once
// The sample portrait enlarged, for tests that need a photo large enough to
// be retouched at the working scale (and band by band).

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/pixel_image.h"
#include "formats/picture_files.h"

namespace quorvel::testing {

// The portrait enlarged by pixel repetition to width x height (faces and
// all), with a little position-dependent texture so no two rows are alike.
inline PixelImage EnlargedPortrait(std::int32_t width, std::int32_t height) {
  PixelImage portrait;
  LoadPictureFile(portrait, std::string(QUORVEL_SAMPLES) + "/astronaut.bmp");
  portrait.ConvertTo24Bits();
  PixelImage large;
  large.SetSize(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* from = portrait.Row(static_cast<std::int32_t>(std::int64_t{y} * portrait.Height() / height));
    std::uint8_t* to = large.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int64_t source = std::int64_t{x} * portrait.Width() / width;
      for (int c = 0; c < 3; ++c)
        to[3 * x + c] = static_cast<std::uint8_t>(std::min(255, from[3 * source + c] + (x * 7 + y * 3 + c) % 5));
    }
  }
  return large;
}

}  // namespace quorvel::testing
