#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imaging/mask_rows.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

namespace {

constexpr int kSpotReach = 15;      // marked areas 2 x 15 pixels across or more are not spots
constexpr int kHaloHalfWidth = 3;   // the halo spreads 3 pixels around each spot
constexpr float kHaloGamma = 0.2f;  // lifts the faint halo towards half weight and more
constexpr ChannelColor kBlack{};

// The mask's gamma curve, read off by applying it to a ramp of every level.
std::array<std::uint8_t, 256> HaloGammaTable() {
  PixelImage ramp;
  ramp.SetSize(256, 1);
  for (int v = 0; v < 256; ++v) std::memset(ramp.Data() + 3 * v, v, 3);
  ApplyGamma(ramp, kHaloGamma);
  std::array<std::uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) table[v] = ramp.Data()[3 * v];
  return table;
}

struct DarkPixels {
  const PixelImage* src;
  std::int64_t cutoff;  // dark when blue + green + red < cutoff
};

bool FindDarkRow(const void* context, std::int32_t row, std::uint8_t* out) {
  const auto& dark = *static_cast<const DarkPixels*>(context);
  return mask_rows::FindDark(dark.src->Data() + row * dark.src->Stride(), dark.src->Width(),
                             static_cast<std::int32_t>(dark.cutoff), 1, out);
}

void FillPixels(std::uint8_t* out, std::int32_t count, std::uint8_t level) {
  std::memset(out, level, std::size_t{3} * static_cast<std::size_t>(count));
}

}  // namespace

void FillGray(PixelImage& mask, std::uint8_t level) {
  if (!mask.Empty()) std::memset(mask.Data(), level, static_cast<std::size_t>(mask.Stride() * mask.Height()));
}

// MarkNearColor with black, KeepSmallSpots(15), SpreadSpots(3) and the gamma
// of 0.2, run row by row in one pass: each stage only ever sees black and
// white from the one before, so the marks are kept as one byte a pixel and
// the halo grey depends only on how many kept pixels its window holds.
void BuildEyeMask(PixelImage& mask, const PixelImage& src, float threshold) {
  if (mask.Width() != src.Width() || mask.Height() != src.Height())
    throw std::invalid_argument("BuildEyeMask: the mask and the source picture differ in size");
  if (mask.Empty()) return;
  const std::int32_t width = mask.Width(), height = mask.Height();
  const mask_rows::NearColorRule rule(kBlack, threshold);
  const DarkPixels dark{&src, rule.Cutoff()};

  const std::array<std::uint8_t, 256> gamma = HaloGammaTable();
  std::vector<std::uint8_t> halo = mask_rows::SpreadGrayByCount(kHaloHalfWidth);
  for (auto& level : halo) level = gamma[level];
  const std::uint8_t margin_level = gamma[0], spot_level = gamma[255];

  constexpr int kSide = 2 * kHaloHalfWidth + 1;
  const std::size_t row_pixels = static_cast<std::size_t>(width);
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    mask_rows::SpotKeeper<std::uint8_t> keeper(width, height, kSpotReach, FindDarkRow, &dark);
    std::vector<std::uint8_t> kept(kSide * row_pixels);  // kept row r at slot r % kSide
    std::array<bool, kSide> any_kept{};
    std::vector<std::uint8_t> column(row_pixels), count(row_pixels), level(row_pixels);
    std::int32_t next_kept = std::max(first - kHaloHalfWidth, 0);

    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      if (y < kHaloHalfWidth || y >= height - kHaloHalfWidth || width <= 2 * kHaloHalfWidth) {
        FillPixels(out, width, margin_level);
        continue;
      }
      for (; next_kept <= y + kHaloHalfWidth; ++next_kept) {
        const int slot = next_kept % kSide;
        any_kept[slot] = keeper.KeptRow(next_kept, kept.data() + slot * row_pixels);
      }
      if (std::none_of(any_kept.begin(), any_kept.end(), [](bool any) { return any; })) {
        FillPixels(out, width, halo[0]);
        FillPixels(out, kHaloHalfWidth, margin_level);
        FillPixels(out + 3 * std::ptrdiff_t{width - kHaloHalfWidth}, kHaloHalfWidth, margin_level);
        continue;
      }
      std::fill(column.begin(), column.end(), std::uint8_t{0});
      for (int slot = 0; slot < kSide; ++slot)
        if (any_kept[slot]) mask_rows::SlideCount(column.data(), kept.data() + slot * row_pixels, nullptr, width);
      mask_rows::SumSevenAcross(column.data(), width, count.data());
      const std::uint8_t* own = kept.data() + (y % kSide) * row_pixels;
      mask_rows::GrayLevels(own, count.data(), halo.data(), spot_level, kHaloHalfWidth, width - kHaloHalfWidth,
                            level.data());
      std::fill_n(level.begin(), kHaloHalfWidth, margin_level);
      std::fill_n(level.end() - kHaloHalfWidth, kHaloHalfWidth, margin_level);
      mask_rows::SpreadToChannels(level.data(), width, out);
    }
  });
}

}  // namespace quorvel
