#include "imaging/mask_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel::mask_rows {

namespace {

// The mean as MarkNearColor forms it from its float sum.
float MeanOfSum(float sum) { return static_cast<float>(static_cast<long double>(sum) * kOneThird); }

}  // namespace

NearColorRule::NearColorRule(ChannelColor reference, float threshold) : threshold_(threshold) {
  const int channels[3] = {reference.blue, reference.green, reference.red};
  std::int64_t largest_sum = 0;
  for (int c = 0; c < 3; ++c) {
    const long double ref = static_cast<float>(channels[c]);
    std::uint32_t largest = 0;
    for (int v = 0; v < 256; ++v) {
      // An integer of at most 2^31 + 255: exact in double and in uint32.
      const double distance = std::fabs(static_cast<double>(v - ref));
      distance_[c][v] = static_cast<std::uint32_t>(distance);
      largest = std::max(largest, distance_[c][v]);
    }
    largest_sum += largest;
  }
  decided_by_sum_ = largest_sum <= (std::int64_t{1} << 24);
  if (!decided_by_sum_) return;
  // The smallest sum whose mean is not below the threshold (a NaN threshold marks nothing).
  std::int64_t low = 0, high = largest_sum + 1;
  while (low < high) {
    const std::int64_t mid = (low + high) / 2;
    if (MeanOfSum(static_cast<float>(mid)) < threshold) low = mid + 1;
    else high = mid;
  }
  cutoff_ = low;
}

bool NearColorRule::IsNear(const std::uint8_t* bgr) const {
  float sum = 0;
  for (int c = 0; c < 3; ++c)
    sum = static_cast<float>(static_cast<long double>(sum) + static_cast<long double>(distance_[c][bgr[c]]));
  return MeanOfSum(sum) < threshold_;
}

std::vector<std::uint8_t> SpreadGrayByCount(std::int64_t half_width) {
  const std::int64_t side = 2 * half_width + 1;
  const long double side_ext = static_cast<long double>(side);
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(side * side + 1));
  float sum = 0;
  for (std::size_t count = 0; count < gray.size(); ++count) {
    const float m = static_cast<float>(static_cast<long double>(sum) / side_ext / side_ext * kOneOverWhite);
    gray[count] = static_cast<std::uint8_t>(static_cast<std::int64_t>(255.0L * m));
    sum = static_cast<float>(static_cast<long double>(sum) + 16777215.0L);
  }
  return gray;
}

void FindWhite(const std::uint8_t* mask_row, std::int32_t width, std::uint8_t* white_row) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = mask_row + 3 * std::ptrdiff_t{x};
    white_row[x] = (p[0] & p[1] & p[2]) == 255;
  }
}

SpotKeeper::SpotKeeper(std::int32_t width, std::int32_t height, std::int32_t reach, FillWhite fill_white,
                       const void* context)
    : width_(width), height_(height), reach_(reach), fill_white_(fill_white), context_(context) {
  const bool has_interior = std::int64_t{2} * reach < width && std::int64_t{2} * reach < height;
  ring_rows_ = has_interior ? 2 * reach + 2 : 0;
  ring_.resize(static_cast<std::size_t>(ring_rows_) * static_cast<std::size_t>(width));
  if (has_interior) {
    up_.resize(static_cast<std::size_t>(width));
    down_.resize(static_cast<std::size_t>(width));
    run_.resize(static_cast<std::size_t>(width));
  }
}

bool SpotKeeper::InMarginRows(std::int32_t row) const {
  return row < reach_ || std::int64_t{row} >= std::int64_t{height_} - reach_ || ring_rows_ == 0;
}

const std::uint8_t* SpotKeeper::WhiteRow(std::int32_t row) const {
  return ring_.data() + static_cast<std::size_t>(row % ring_rows_) * static_cast<std::size_t>(width_);
}

void SpotKeeper::Start(std::int32_t row) {
  for (std::int32_t r = row - reach_; r <= row + reach_; ++r)
    fill_white_(context_, r, const_cast<std::uint8_t*>(WhiteRow(r)));
  std::fill(up_.begin(), up_.end(), 0u);
  std::fill(down_.begin(), down_.end(), 0u);
  for (std::int32_t k = 1; k <= reach_; ++k) {
    const std::uint8_t* above = WhiteRow(row - k);
    const std::uint8_t* below = WhiteRow(row + k);
    for (std::int32_t x = 0; x < width_; ++x) {
      up_[x] += above[x];
      down_[x] += below[x];
    }
  }
  current_ = row;
}

bool SpotKeeper::KeptRow(std::int32_t row, std::uint8_t* kept) {
  std::memset(kept, 0, static_cast<std::size_t>(width_));
  if (InMarginRows(row)) return false;
  if (current_ < 0 || row - current_ > ring_rows_) {
    Start(row);
  } else {
    while (current_ < row) {
      // Slide both column counts down by one row.
      const std::int32_t c = current_;
      const std::uint8_t* leaving_up = WhiteRow(c - reach_);
      const std::uint8_t* entering_up = WhiteRow(c);
      const std::uint8_t* leaving_down = WhiteRow(c + 1);
      for (std::int32_t x = 0; x < width_; ++x) up_[x] += entering_up[x] - leaving_up[x];
      for (std::int32_t x = 0; x < width_; ++x) down_[x] -= leaving_down[x];
      std::uint8_t* entering_down = const_cast<std::uint8_t*>(WhiteRow(c + reach_ + 1));
      fill_white_(context_, c + reach_ + 1, entering_down);
      for (std::int32_t x = 0; x < width_; ++x) down_[x] += entering_down[x];
      current_ = c + 1;
    }
  }

  const std::uint8_t* white = WhiteRow(row);
  const auto n = static_cast<std::uint32_t>(reach_);
  const std::int32_t first = reach_, end = width_ - reach_;
  // Whites running rightwards from each pixel, then leftwards in the same sweep.
  std::uint32_t run = 0;
  for (std::int32_t x = width_ - 1; x >= first; --x) run_[x] = run = white[x] ? run + 1 : 0;
  run = 0;
  for (std::int32_t x = 0; x < first; ++x) run = white[x] ? run + 1 : 0;
  bool any = false;
  for (std::int32_t x = first; x < end; ++x) {
    run = white[x] ? run + 1 : 0;
    // An arm of n whites beside a white pixel means a run of more than n through it.
    const bool keep = white[x] && run <= n && run_[x] <= n && up_[x] != n && down_[x] != n;
    kept[x] = keep;
    any |= keep;
  }
  return any;
}

void BoxSumRow(const std::uint32_t* column, std::int32_t width, std::int32_t half_width, std::uint32_t* count) {
  if (std::int64_t{2} * half_width >= width) return;
  std::uint32_t sum = 0;
  for (std::int32_t x = 0; x < 2 * half_width; ++x) sum += column[x];
  for (std::int32_t x = half_width; x < width - half_width; ++x) {
    sum += column[x + half_width];
    count[x] = sum;
    sum -= column[x - half_width];
  }
}

}  // namespace quorvel::mask_rows
