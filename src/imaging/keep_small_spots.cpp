#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/mask_rows.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

namespace {

// The white pixels of one stretch of columns.
struct WhiteMap {
  const std::uint8_t* data;
  std::int32_t width;  // of the whole map
  std::int32_t first_column, columns;
};

bool CopyWhiteRow(const void* context, std::int32_t row, std::uint8_t* out) {
  const auto& map = *static_cast<const WhiteMap*>(context);
  const auto columns = static_cast<std::size_t>(map.columns);
  std::memcpy(out,
              map.data + static_cast<std::size_t>(row) * static_cast<std::size_t>(map.width) +
                  static_cast<std::size_t>(map.first_column),
              columns);
  return std::memchr(out, 1, columns) != nullptr;
}

void Blacken(std::uint8_t* row, std::int32_t first, std::int32_t end) {
  if (first < end)
    std::memset(row + 3 * std::ptrdiff_t{first}, 0, std::size_t{3} * static_cast<std::size_t>(end - first));
}

// Blackens the margin and the white pixels that do not survive.
template <typename Count>
void KeepSpots(PixelImage& mask, int reach, const std::uint8_t* white) {
  const std::int32_t width = mask.Width(), height = mask.Height();
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(mask_rows::WidestStretchRead(width, reach)));
    mask_rows::ForEachColumnStretch(width, reach, [&](const mask_rows::ColumnStretch& stretch) {
      const std::int32_t offset = stretch.read_first;
      const WhiteMap map{white, width, offset, stretch.ReadWidth()};
      mask_rows::SpotKeeper<Count> keeper(stretch.ReadWidth(), height, reach, CopyWhiteRow, &map);
      const std::int32_t inside_first = std::max(stretch.first, reach);
      const std::int32_t inside_end = std::min(stretch.end, width - reach);
      for (std::int32_t y = first; y < end; ++y) {
        std::uint8_t* out = mask.Data() + y * mask.Stride();
        // A stretch too narrow for the spot keeper lies in the margin.
        if (keeper.InMarginRows(y)) {
          Blacken(out, stretch.first, stretch.end);
          continue;
        }
        keeper.KeptRow(y, kept.data());
        if (inside_first < inside_end)
          mask_rows::ClearUnkept(keeper.CurrentWhite(), kept.data(), inside_first - offset, inside_end - offset,
                                 out + 3 * std::ptrdiff_t{offset});
        Blacken(out, stretch.first, std::min(stretch.end, reach));
        Blacken(out, std::max(stretch.first, width - reach), stretch.end);
      }
    });
  });
}

}  // namespace

// Every pixel of the margin of width reach turns black. A white pixel
// elsewhere turns black when any of its four arms (the reach pixels to its
// left, right, above or below) is all white in the mask as it was before
// the call; other pixels keep their value. So only small spots survive.
void KeepSmallSpots(PixelImage& mask, int reach) {
  const std::int32_t width = mask.Width(), height = mask.Height();
  if (mask.Empty()) return;
  const std::size_t row_pixels = static_cast<std::size_t>(width);

  // The snapshot: which pixels were white before any was changed.
  std::vector<std::uint8_t> white(row_pixels * static_cast<std::size_t>(height));
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y)
      mask_rows::FindWhite(mask.Data() + y * mask.Stride(), width, white.data() + y * row_pixels);
  });

  if (reach < 1) {
    // Arms of no pixel are all white: every white pixel turns black.
    for (std::size_t i = 0; i < white.size(); ++i)
      if (white[i]) std::memset(mask.Data() + 3 * i, 0, 3);
    return;
  }

  if (std::int64_t{2} * reach >= width || std::int64_t{2} * reach >= height) {  // all margin
    std::memset(mask.Data(), 0, static_cast<std::size_t>(mask.Stride() * height));
    return;
  }
  if (reach <= 255)
    KeepSpots<std::uint8_t>(mask, reach, white.data());
  else
    KeepSpots<std::uint32_t>(mask, reach, white.data());
}

}  // namespace quorvel
