#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/mask_rows.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

namespace {

bool InMargin(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, int margin) {
  return x < margin || y < margin || std::int64_t{x} >= std::int64_t{width} - margin ||
         std::int64_t{y} >= std::int64_t{height} - margin;
}

// The box sum as written, one window per pixel: needed when the mask holds
// greys, whose float sum depends on the order of the values.
void SpreadSpotsByWindowSums(PixelImage& mask, int half_width) {
  PixelImage snapshot;
  snapshot.CopyFrom(mask);
  const std::int32_t width = mask.Width(), height = mask.Height();
  const long double side = 2 * static_cast<long double>(half_width) + 1;
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      for (std::int32_t x = 0; x < width; ++x) {
        std::uint8_t* pixel = out + 3 * std::ptrdiff_t{x};
        if (InMargin(x, y, width, height, half_width)) {
          std::memset(pixel, 0, 3);
          continue;
        }
        if (ColorFromBgr(pixel) == kWhite) continue;
        float sum = 0;
        for (std::int32_t dx = -half_width; dx <= half_width; ++dx) {
          const std::uint8_t* column = snapshot.Data() + 3 * std::ptrdiff_t{x + dx};
          for (std::int32_t dy = -half_width; dy <= half_width; ++dy)
            sum = static_cast<float>(static_cast<long double>(sum) + ColorFromBgr(column + (y + dy) * snapshot.Stride()));
        }
        const float m = static_cast<float>(static_cast<long double>(sum) / side / side * mask_rows::kOneOverWhite);
        pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(static_cast<std::int64_t>(255.0L * m));
      }
    }
  });
}

}  // namespace

// Every pixel of the margin of width half_width turns black; white pixels
// stay white; every other pixel becomes the mean grey of the
// (2 half_width + 1)^2 window around it in the mask as it was before the
// call: the window's colour values (white 16777215) summed in float, column
// by column, divided twice by the side in extended, times 1/16777215 rounded
// to float, then times 255 and truncated.
void SpreadSpots(PixelImage& mask, int half_width) {
  const std::int32_t width = mask.Width(), height = mask.Height();
  if (mask.Empty()) return;
  if (std::int64_t{2} * half_width >= width || std::int64_t{2} * half_width >= height) {
    if (half_width >= 1) {  // all margin
      std::memset(mask.Data(), 0, static_cast<std::size_t>(mask.Stride() * height));
      return;
    }
  }
  const std::size_t row_pixels = static_cast<std::size_t>(width);

  // The snapshot, as white or not; a mask of black and white alone is
  // summed by counting its whites, whose float sum depends on their count only.
  std::vector<std::uint8_t> white(row_pixels * static_cast<std::size_t>(height));
  std::atomic<bool> black_and_white{true};
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    bool only_black_and_white = true;
    for (std::int32_t y = first; y < end; ++y)
      only_black_and_white &=
          mask_rows::FindWhiteAmongBlack(mask.Data() + y * mask.Stride(), width, white.data() + y * row_pixels);
    if (!only_black_and_white) black_and_white = false;
  });
  if (half_width < 1 || !black_and_white) {
    SpreadSpotsByWindowSums(mask, half_width);
    return;
  }

  const std::vector<std::uint8_t> gray = mask_rows::SpreadGrayByCount(half_width);
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint32_t> column(row_pixels), count(row_pixels);
    std::vector<std::uint8_t> level(row_pixels);
    bool counted = false;
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      if (y < half_width || y >= height - half_width) {
        std::memset(out, 0, static_cast<std::size_t>(mask.Stride()));
        continue;
      }
      const std::uint8_t* entering = white.data() + static_cast<std::size_t>(y + half_width) * row_pixels;
      if (!counted) {
        for (std::int32_t r = y - half_width; r < y + half_width; ++r)
          mask_rows::SlideCount(column.data(), white.data() + static_cast<std::size_t>(r) * row_pixels, nullptr, width);
        mask_rows::SlideCount(column.data(), entering, nullptr, width);
        counted = true;
      } else {
        const std::uint8_t* leaving = white.data() + static_cast<std::size_t>(y - half_width - 1) * row_pixels;
        mask_rows::SlideCount(column.data(), entering, leaving, width);
      }
      mask_rows::BoxSumRow(column.data(), width, half_width, count.data());

      // White pixels stay white; the margin turns black.
      const std::uint8_t* own = white.data() + static_cast<std::size_t>(y) * row_pixels;
      mask_rows::GrayLevels(own, count.data(), gray.data(), 255, half_width, width - half_width, level.data());
      std::fill_n(level.begin(), half_width, std::uint8_t{0});
      std::fill_n(level.end() - half_width, half_width, std::uint8_t{0});
      mask_rows::SpreadToChannels(level.data(), width, out);
    }
  });
}

}  // namespace quorvel
