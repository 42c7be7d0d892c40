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
            sum =
                static_cast<float>(static_cast<long double>(sum) + ColorFromBgr(column + (y + dy) * snapshot.Stride()));
        }
        const float m = static_cast<float>(static_cast<long double>(sum) / side / side * mask_rows::kOneOverWhite);
        pixel[0] = pixel[1] = pixel[2] =
            static_cast<std::uint8_t>(static_cast<std::int64_t>(255.0L * static_cast<long double>(m)));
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
    const auto most_columns = static_cast<std::size_t>(mask_rows::WidestStretchRead(width, half_width));
    std::vector<std::uint32_t> column(most_columns), count(most_columns);
    std::vector<std::uint8_t> level(most_columns);
    mask_rows::ForEachColumnStretch(width, half_width, [&](const mask_rows::ColumnStretch& stretch) {
      const std::int32_t columns = stretch.ReadWidth(), offset = stretch.read_first;
      // The stretch's columns inside the margin and in it, counted from offset.
      const std::int32_t inside_first = std::max(stretch.first, half_width) - offset;
      const std::int32_t inside_end = std::min(stretch.end, width - half_width) - offset;
      const std::int32_t own_first = stretch.first - offset, own_end = stretch.end - offset;
      const auto white_row = [&](std::int32_t y) {
        return white.data() + static_cast<std::size_t>(y) * row_pixels + static_cast<std::size_t>(offset);
      };
      bool counted = false;
      for (std::int32_t y = first; y < end; ++y) {
        std::uint8_t* out = mask.Data() + y * mask.Stride() + 3 * std::ptrdiff_t{stretch.first};
        if (y < half_width || y >= height - half_width) {
          std::memset(out, 0, std::size_t{3} * static_cast<std::size_t>(stretch.end - stretch.first));
          continue;
        }
        if (!counted) {
          std::fill_n(column.begin(), columns, 0u);
          for (std::int32_t r = y - half_width; r <= y + half_width; ++r)
            mask_rows::SlideCount(column.data(), white_row(r), nullptr, columns);
          counted = true;
        } else {
          mask_rows::SlideCount(column.data(), white_row(y + half_width), white_row(y - half_width - 1), columns);
        }
        mask_rows::BoxSumRow(column.data(), columns, half_width, count.data());

        // White pixels stay white; the margin turns black.
        if (inside_first < inside_end)
          mask_rows::GrayLevels(white_row(y), count.data(), gray.data(), 255, inside_first, inside_end, level.data());
        std::fill(level.begin() + own_first, level.begin() + std::max(own_first, std::min(inside_first, own_end)),
                  std::uint8_t{0});
        std::fill(level.begin() + std::min(own_end, std::max(inside_end, own_first)), level.begin() + own_end,
                  std::uint8_t{0});
        mask_rows::SpreadToChannels(level.data() + own_first, stretch.end - stretch.first, out);
      }
    });
  });
}

}  // namespace quorvel
