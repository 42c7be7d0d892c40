#pragma once
// Row-at-a-time pieces shared by the mask filters (MarkNearColor,
// KeepSmallSpots, SpreadSpots) and by BuildEyeMask, which runs the three in
// one pass without writing the intermediate masks. Internal to the imaging
// library.
//
// Every piece works on "white rows": one byte per pixel, 1 where the mask
// pixel is white (0xFFFFFF), 0 elsewhere.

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
  std::uint32_t Distance(int channel, std::uint8_t value) const { return distance_[channel][value]; }

  // The decision as written, with a float running sum: any reference.
  bool IsNear(const std::uint8_t* bgr) const;

 private:
  float threshold_;
  bool decided_by_sum_ = false;
  std::int64_t cutoff_ = 0;
  std::uint32_t distance_[3][256];
};

// SpreadSpots' grey for a window holding `count` white pixels and the rest
// black, for every count from 0 to (2 half_width + 1)^2: the float sum of
// `count` whites, divided twice by the window's side and scaled, truncated.
std::vector<std::uint8_t> SpreadGrayByCount(std::int64_t half_width);

// Marks in white_row (0/1) the pixels of a mask row that are white.
void FindWhite(const std::uint8_t* mask_row, std::int32_t width, std::uint8_t* white_row);

// Produces KeepSmallSpots' surviving white pixels row by row, top to bottom,
// from white rows supplied on request. Kept row r (0/1) is 1 where the pixel
// lies outside the margin of width reach, is white, and each of its four
// arms of length reach holds a non-white pixel. Needs reach >= 1.
class SpotKeeper {
 public:
  // fill_white(r, out) writes white row r; rows are asked for in increasing order.
  using FillWhite = void (*)(const void* context, std::int32_t row, std::uint8_t* out);

  SpotKeeper(std::int32_t width, std::int32_t height, std::int32_t reach, FillWhite fill_white, const void* context);

  // Writes kept row r; successive calls must ask for increasing r. Returns
  // whether any pixel of the row was kept.
  bool KeptRow(std::int32_t row, std::uint8_t* kept);

  // True when row r lies in the margin (no pixel of it is kept).
  bool InMarginRows(std::int32_t row) const;

  // The white row of the last interior row passed to KeptRow.
  const std::uint8_t* CurrentWhite() const { return WhiteRow(current_); }

 private:
  const std::uint8_t* WhiteRow(std::int32_t row) const;
  void Start(std::int32_t row);

  std::int32_t width_, height_, reach_;
  FillWhite fill_white_;
  const void* context_;
  std::int32_t ring_rows_;       // 2 reach + 2 white rows around the current row
  std::vector<std::uint8_t> ring_;
  std::vector<std::uint32_t> up_, down_;  // whites among the reach rows above / below, per column
  std::int32_t current_ = -1;     // row the counts are for; -1 before the first interior row
  std::vector<std::uint32_t> run_;
};

// count[x] = sum of column[x - half_width .. x + half_width] for x in
// [half_width, width - half_width); other entries are left alone.
void BoxSumRow(const std::uint32_t* column, std::int32_t width, std::int32_t half_width, std::uint32_t* count);

}  // namespace quorvel::mask_rows
