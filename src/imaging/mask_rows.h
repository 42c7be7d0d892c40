#pragma once
// Row-at-a-time pieces shared by the mask filters (MarkNearColor,
// KeepSmallSpots, SpreadSpots) and by BuildEyeMask, which runs the three in
// one pass without writing the intermediate masks. Internal to the imaging
// library.
//
// Most pieces work on "mark rows": one byte per pixel, 1 where the pixel is
// marked (dark, white, kept...), 0 elsewhere. The loops are written plainly
// for the compiler to vectorise; they are integer-only, so the processor
// they run on cannot change a result.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/roviv_bitmap.h"

namespace quorvel::mask_rows {

static_assert(std::numeric_limits<long double>::digits == 64, "the mask filters need x86-64 extended precision");

// The reciprocals, rounded to the extended format and applied by multiplication.
inline constexpr long double kOneThird = 1.0L / 3.0L;
inline constexpr long double kOneOverWhite = 1.0L / 16777215.0L;

// What MarkNearColor decides for a reference colour and threshold.
//
// Each channel's distance |value - reference| is an integer (the reference
// is an integer rounded to float, the value a byte), so when every possible
// sum of three distances is exact in float, the single-precision sum is that
// integer and the decision depends on it alone. The mean grows with the sum,
// so the decision is "sum < cutoff".
class NearColorRule {
 public:
  NearColorRule(ChannelColor reference, float threshold);

  // True when the decision is distance(blue) + distance(green) + distance(red) < Cutoff().
  bool DecidedBySum() const { return decided_by_sum_; }
  std::int64_t Cutoff() const { return cutoff_; }
  // True when the distances are the channel values themselves (a black reference).
  bool DistanceIsValue() const { return distance_is_value_; }
  std::uint32_t Distance(int channel, std::uint8_t value) const { return distance_[channel][value]; }

  // The decision as written, with a float running sum: any reference.
  bool IsNear(const std::uint8_t* bgr) const;

 private:
  float threshold_;
  bool decided_by_sum_ = false;
  bool distance_is_value_ = true;
  std::int64_t cutoff_ = 0;
  std::uint32_t distance_[3][256];
};

// SpreadSpots' grey for a window holding `count` white pixels and the rest
// black, for every count from 0 to (2 half_width + 1)^2: the float sum of
// `count` whites, divided twice by the window's side and scaled, truncated.
std::vector<std::uint8_t> SpreadGrayByCount(std::int64_t half_width);

// The mask filters work through a picture's rows one stretch of at most
// kStretchColumns columns at a time, so that their row buffers stay small
// whatever the picture's shape. A stretch writes columns [first, end) and
// reads reach more columns on each side, as far as the picture goes:
// [read_first, read_end).
inline constexpr std::int32_t kStretchColumns = 4096;

struct ColumnStretch {
  std::int32_t first, end, read_first, read_end;
  std::int32_t ReadWidth() const { return read_end - read_first; }
};

// The widest ReadWidth() of the stretches across a picture width wide.
inline std::int32_t WidestStretchRead(std::int32_t width, std::int64_t reach) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(width, kStretchColumns + 2 * reach));
}

// Calls work(stretch) for the stretches across a picture width wide, left to right.
template <typename Work>
void ForEachColumnStretch(std::int32_t width, std::int64_t reach, Work&& work) {
  for (std::int32_t first = 0; first < width;) {
    const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + kStretchColumns, width));
    work(ColumnStretch{first, end, static_cast<std::int32_t>(std::max<std::int64_t>(first - reach, 0)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(end + reach, width))});
    first = end;
  }
}

// dark[x] = mark (else 0) when blue + green + red of pixel x is below
// cutoff (0 to 766). Returns whether any pixel is dark.
bool FindDark(const std::uint8_t* bgr, std::int32_t width, std::int32_t cutoff, std::uint8_t mark, std::uint8_t* dark);

// white[x] = 1 when pixel x is white (0xFFFFFF).
void FindWhite(const std::uint8_t* bgr, std::int32_t width, std::uint8_t* white);

// white[x] = 1 when pixel x is white; returns whether every pixel of the
// row is black or white.
bool FindWhiteAmongBlack(const std::uint8_t* bgr, std::int32_t width, std::uint8_t* white);

// level[x] for x in [first, end): own_level where own[x] is 1, gray[count[x]]
// elsewhere.
void GrayLevels(const std::uint8_t* own, const std::uint8_t* count, const std::uint8_t* gray, std::uint8_t own_level,
                std::int32_t first, std::int32_t end, std::uint8_t* level);
void GrayLevels(const std::uint8_t* own, const std::uint32_t* count, const std::uint8_t* gray, std::uint8_t own_level,
                std::int32_t first, std::int32_t end, std::uint8_t* level);

// Writes level[x] to the three bytes of pixel x.
void SpreadToChannels(const std::uint8_t* level, std::int32_t width, std::uint8_t* bgr);

// Blackens pixel x where white[x] is 1 and kept[x] is 0, for x in [first, end).
void ClearUnkept(const std::uint8_t* white, const std::uint8_t* kept, std::int32_t first, std::int32_t end,
                 std::uint8_t* bgr);

// count[x] += entering[x] - leaving[x]; leaving may be null.
void SlideCount(std::uint8_t* count, const std::uint8_t* entering, const std::uint8_t* leaving, std::int32_t width);
void SlideCount(std::uint32_t* count, const std::uint8_t* entering, const std::uint8_t* leaving, std::int32_t width);

// Produces KeepSmallSpots' surviving white pixels row by row, top to bottom,
// from white rows supplied on request. Kept row r (0/1) is 1 where the pixel
// lies outside the margin of width reach, is white, and each of its four
// arms of length reach holds a non-white pixel. Needs reach >= 1; Count
// must hold reach.
template <typename Count>
class SpotKeeper {
 public:
  // fill_white(context, r, out) writes white row r and returns whether it
  // holds any white; rows are asked for in increasing order.
  using FillWhite = bool (*)(const void* context, std::int32_t row, std::uint8_t* out);

  SpotKeeper(std::int32_t width, std::int32_t height, std::int32_t reach, FillWhite fill_white, const void* context);

  // True when row r lies in the margin (no pixel of it is kept).
  bool InMarginRows(std::int32_t row) const;

  // Writes kept row r (all of it); successive calls must ask for
  // increasing r. Returns whether any pixel of the row was kept.
  bool KeptRow(std::int32_t row, std::uint8_t* kept);

  // The white row of the last interior row passed to KeptRow.
  const std::uint8_t* CurrentWhite() const { return WhiteRow(current_); }

 private:
  std::uint8_t* WhiteRow(std::int32_t row) const;
  void Fill(std::int32_t row);
  void Start(std::int32_t row);

  std::int32_t width_, height_, reach_;
  FillWhite fill_white_;
  const void* context_;
  std::int32_t ring_rows_;  // the 2 reach + 2 white rows around the current one
  mutable std::vector<std::uint8_t> ring_;
  std::vector<bool> ring_has_white_;
  std::vector<Count> up_, down_;  // whites among the reach rows above / below, per column
  std::int32_t current_ = -1;     // row the counts are for; -1 before the first interior row
  std::vector<std::uint8_t> scratch_a_, scratch_b_;
};

extern template class SpotKeeper<std::uint8_t>;
extern template class SpotKeeper<std::uint32_t>;

// count[x] = sum of column[x - half_width .. x + half_width] for x in
// [half_width, width - half_width); other entries are left alone.
void BoxSumRow(const std::uint32_t* column, std::int32_t width, std::int32_t half_width, std::uint32_t* count);

// The same for half width 3 on byte counts (each column count at most 7).
void SumSevenAcross(const std::uint8_t* column, std::int32_t width, std::uint8_t* count);

}  // namespace quorvel::mask_rows
