#include <cstring>
#include <vector>

#include "imaging/mask_rows.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

namespace {

struct WhiteMap {
  const std::uint8_t* data;
  std::int32_t width;
};

bool CopyWhiteRow(const void* context, std::int32_t row, std::uint8_t* out) {
  const auto& map = *static_cast<const WhiteMap*>(context);
  const auto width = static_cast<std::size_t>(map.width);
  std::memcpy(out, map.data + static_cast<std::size_t>(row) * width, width);
  return std::memchr(out, 1, width) != nullptr;
}

// Blackens the margin and the white pixels that do not survive.
template <typename Count>
void KeepSpots(PixelImage& mask, int reach, const WhiteMap& map) {
  const std::int32_t width = mask.Width(), height = mask.Height();
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    mask_rows::SpotKeeper<Count> keeper(width, height, reach, CopyWhiteRow, &map);
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(width));
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      if (keeper.InMarginRows(y)) {
        std::memset(out, 0, static_cast<std::size_t>(mask.Stride()));
        continue;
      }
      keeper.KeptRow(y, kept.data());
      mask_rows::ClearUnkept(keeper.CurrentWhite(), kept.data(), reach, width - reach, out);
      std::memset(out, 0, std::size_t{3} * static_cast<std::size_t>(reach));
      std::memset(out + 3 * std::ptrdiff_t{width - reach}, 0, std::size_t{3} * static_cast<std::size_t>(reach));
    }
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

  const WhiteMap map{white.data(), width};
  if (reach <= 255) KeepSpots<std::uint8_t>(mask, reach, map);
  else KeepSpots<std::uint32_t>(mask, reach, map);
}

}  // namespace quorvel
