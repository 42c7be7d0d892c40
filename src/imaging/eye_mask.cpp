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

// The byte counts of the row loops rely on these sizes.
static_assert(kSpotReach <= 255, "the spot keeper's arm counts are bytes");
static_assert(kHaloHalfWidth == 3, "the halo's window sums seven columns across (SumSevenAcross)");
static_assert((2 * kHaloHalfWidth + 1) * (2 * kHaloHalfWidth + 1) <= 255, "the halo's window counts are bytes");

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

// The dark pixels of one stretch of columns.
struct DarkPixels {
  const PixelImage* src;
  std::int64_t cutoff;  // dark when blue + green + red < cutoff
  std::int32_t first_column, columns;
};

bool FindDarkRow(const void* context, std::int32_t row, std::uint8_t* out) {
  const auto& dark = *static_cast<const DarkPixels*>(context);
  return mask_rows::FindDark(dark.src->Data() + row * dark.src->Stride() + 3 * std::ptrdiff_t{dark.first_column},
                             dark.columns, static_cast<std::int32_t>(dark.cutoff), 1, out);
}

void FillPixels(std::uint8_t* out, std::int32_t count, std::uint8_t level) {
  std::memset(out, level, std::size_t{3} * static_cast<std::size_t>(count));
}

void FillLevels(std::uint8_t* level, std::int32_t first, std::int32_t end, std::uint8_t value) {
  if (first < end) std::memset(level + first, value, static_cast<std::size_t>(end - first));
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
  // Rows are read around the ones being written, by other threads too:
  // a mask built over its own source reads a snapshot instead.
  PixelImage src_copy;
  const PixelImage* source = &src;
  if (&src == &mask) {
    src_copy.CopyFrom(src);
    source = &src_copy;
  }
  const std::int32_t width = mask.Width(), height = mask.Height();
  const mask_rows::NearColorRule rule(kBlack, threshold);

  const std::array<std::uint8_t, 256> gamma = HaloGammaTable();
  std::vector<std::uint8_t> halo = mask_rows::SpreadGrayByCount(kHaloHalfWidth);
  for (auto& level : halo) level = gamma[level];
  const std::uint8_t margin_level = gamma[0], spot_level = gamma[255];

  constexpr int kSide = 2 * kHaloHalfWidth + 1;
  // A kept pixel needs its arms, a halo pixel the kept pixels around it.
  constexpr int kReadReach = kSpotReach + kHaloHalfWidth;
  const auto most_columns = static_cast<std::size_t>(mask_rows::WidestStretchRead(width, kReadReach));
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::uint8_t> kept(kSide * most_columns);  // kept row r at slot r % kSide
    std::vector<std::uint8_t> column(most_columns), count(most_columns), level(most_columns);
    mask_rows::ForEachColumnStretch(width, kReadReach, [&](const mask_rows::ColumnStretch& stretch) {
      const std::int32_t columns = stretch.ReadWidth(), offset = stretch.read_first;
      const auto row_pixels = static_cast<std::size_t>(columns);
      const DarkPixels dark{source, rule.Cutoff(), offset, columns};
      mask_rows::SpotKeeper<std::uint8_t> keeper(columns, height, kSpotReach, FindDarkRow, &dark);
      std::array<bool, kSide> any_kept{};
      std::int32_t next_kept = std::max(first - kHaloHalfWidth, 0);
      // The stretch's columns in the halo's margin and inside it, counted
      // from offset.
      const std::int32_t inside_first = std::max(stretch.first, kHaloHalfWidth) - offset;
      const std::int32_t inside_end = std::min(stretch.end, width - kHaloHalfWidth) - offset;
      const std::int32_t left_end = std::min(stretch.end, kHaloHalfWidth) - offset;
      const std::int32_t right_first = std::max(stretch.first, width - kHaloHalfWidth) - offset;
      const std::int32_t own_first = stretch.first - offset, own_end = stretch.end - offset;

      for (std::int32_t y = first; y < end; ++y) {
        std::uint8_t* out = mask.Data() + y * mask.Stride() + 3 * std::ptrdiff_t{stretch.first};
        if (y < kHaloHalfWidth || y >= height - kHaloHalfWidth || width <= 2 * kHaloHalfWidth) {
          FillPixels(out, stretch.end - stretch.first, margin_level);
          continue;
        }
        for (; next_kept <= y + kHaloHalfWidth; ++next_kept) {
          const int slot = next_kept % kSide;
          any_kept[slot] = keeper.KeptRow(next_kept, kept.data() + slot * row_pixels);
        }
        if (std::none_of(any_kept.begin(), any_kept.end(), [](bool any) { return any; })) {
          FillPixels(out, stretch.end - stretch.first, halo[0]);
          if (left_end > own_first) FillPixels(out, left_end - own_first, margin_level);
          if (own_end > right_first)
            FillPixels(out + 3 * std::ptrdiff_t{right_first - own_first}, own_end - right_first, margin_level);
          continue;
        }
        std::fill_n(column.begin(), columns, std::uint8_t{0});
        for (int slot = 0; slot < kSide; ++slot)
          if (any_kept[slot]) mask_rows::SlideCount(column.data(), kept.data() + slot * row_pixels, nullptr, columns);
        mask_rows::SumSevenAcross(column.data(), columns, count.data());
        const std::uint8_t* own = kept.data() + (y % kSide) * row_pixels;
        if (inside_first < inside_end)
          mask_rows::GrayLevels(own, count.data(), halo.data(), spot_level, inside_first, inside_end, level.data());
        FillLevels(level.data(), own_first, left_end, margin_level);
        FillLevels(level.data(), right_first, own_end, margin_level);
        mask_rows::SpreadToChannels(level.data() + own_first, stretch.end - stretch.first, out);
      }
    });
  });
}

}  // namespace quorvel
