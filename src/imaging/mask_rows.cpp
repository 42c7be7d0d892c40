/*
 * Classifies pixels a row at a time as near a colour, dark or white, turns window counts into grey
 * levels, and finds the white pixels that belong to small spots. NearColorRule precomputes
 * distance tables and, where float sums stay exact, one integer cutoff, so callers can compare
 * sums instead of repeating the floating-point mean. SpotKeeper pulls white rows through a
 * callback into a ring: KeptRow seeds or slides the per-column counts, then combines them with
 * horizontal windows to test four arms per pixel. Its counts, ring and current row depend on each
 * other, so rows must be requested downwards. The mark rows hold 0 or 1, because they are added
 * and ANDed directly.
 */
#include "imaging/mask_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The row loops below are compiled twice, for AVX2 and for any x86-64, and
// the processor picks at load time. They use integers only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEL_ROW_KERNEL
#endif

namespace quorvel::mask_rows {

namespace {

// The mean as MarkNearColor forms it from its float sum.
float MeanOfSum(float sum) { return static_cast<float>(static_cast<long double>(sum) * kOneThird); }

// all[x] = 1 when white[x - length + 1 .. x] are all 1, for x >= length - 1
// (length >= 1); other entries are left alone. Windows of doubling length
// are ANDed, then two overlapping ones cover the length. Returns all,
// which is a or b.
QUORVEL_ROW_KERNEL
const std::uint8_t* AllWhiteWindows(const std::uint8_t* __restrict white, std::int32_t width, std::int32_t length,
                                    std::uint8_t* __restrict a, std::uint8_t* __restrict b) {
  const std::uint8_t* current = white;
  std::uint8_t* next = a;
  std::int32_t span = 1;
  // With length 6, span grows 1, 2, 4 and stops, since 8 exceeds 6. The buffers alternate so that
  // a pass never reads the row it is writing.
  while (2 * span <= length) {
    // Entries before 2 * span - 1 lack a full window to their left and stay unset; starting here
    // means current[x - span] is a valid entry of the previous pass.
    for (std::int32_t x = 2 * span - 1; x < width; ++x) next[x] = current[x] & current[x - span];
    current = next;
    next = next == a ? b : a;
    span *= 2;
  }
  if (span == length) {
    // For length 1 no pass has run and current is still the input, so it is copied to honour the
    // promise to return a or b.
    if (current != white) return current;
    std::memcpy(next, white, static_cast<std::size_t>(width));
    return next;
  }
  // For length 6 the shift is 2: the span-4 windows ending at x and x - 2 together cover x - 5 to
  // x. Their overlap does no harm, because ANDing a pixel twice changes nothing.
  const std::int32_t shift = length - span;
  for (std::int32_t x = length - 1; x < width; ++x) next[x] = current[x] & current[x - shift];
  return next;
}

// kept[x] for x in [first, end): white, and no arm of length n all white.
template <typename Count>
QUORVEL_ROW_KERNEL bool KeepWhere(const std::uint8_t* __restrict white, const std::uint8_t* __restrict all,
                                  const Count* __restrict up, const Count* __restrict down, Count n, std::int32_t first,
                                  std::int32_t end, std::uint8_t* __restrict kept) {
  std::uint8_t any = 0;
  // Needs first >= n and end + n <= width, so that both all[x] and all[x + n] are complete
  // windows. A column count equals n only when that whole vertical arm is white.
  for (std::int32_t x = first; x < end; ++x) {
    // all[x] covers the left arm and the pixel, all[x + n] the pixel and the right arm.
    const std::uint8_t keep = white[x] & (all[x] ^ 1) & (all[x + n] ^ 1) & (up[x] != n) & (down[x] != n);
    kept[x] = keep;
    any |= keep;
  }
  return any != 0;
}

// Accumulates one row into the column counts; Start uses it to build both arms from zero.
template <typename Count>
QUORVEL_ROW_KERNEL void AddWhites(Count* __restrict count, const std::uint8_t* __restrict white, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) count[x] += white[x];
}

// Stretches with no kept pixel nearby are the most common by far: they get
// gray[0] without lookups.
template <typename Count>
void GrayLevelsOf(const std::uint8_t* own, const Count* count, const std::uint8_t* gray, std::uint8_t own_level,
                  std::int32_t first, std::int32_t end, std::uint8_t* level) {
  constexpr std::int32_t kChunk = 32;
  for (std::int32_t x = first; x < end; x += kChunk) {
    const std::int32_t chunk_end = std::min(x + kChunk, end);
    Count anything = 0;
    for (std::int32_t i = x; i < chunk_end; ++i) anything |= own[i] | count[i];
    // Zero here means that own and count are both zero throughout the chunk, so every pixel in it
    // would look up gray[0] anyway.
    if (anything == 0) {
      std::memset(level + x, gray[0], static_cast<std::size_t>(chunk_end - x));
      continue;
    }
    // A pixel's own mark takes precedence over its count. The gray table must reach the largest
    // count that can occur.
    for (std::int32_t i = x; i < chunk_end; ++i) level[i] = own[i] ? own_level : gray[count[i]];
  }
}

}  // namespace

void GrayLevels(const std::uint8_t* own, const std::uint8_t* count, const std::uint8_t* gray, std::uint8_t own_level,
                std::int32_t first, std::int32_t end, std::uint8_t* level) {
  GrayLevelsOf(own, count, gray, own_level, first, end, level);
}

void GrayLevels(const std::uint8_t* own, const std::uint32_t* count, const std::uint8_t* gray, std::uint8_t own_level,
                std::int32_t first, std::int32_t end, std::uint8_t* level) {
  GrayLevelsOf(own, count, gray, own_level, first, end, level);
}

// Tables are indexed blue, green, red, matching the byte order of a pixel. distance_is_value_
// starts true and one differing entry in any channel clears it for good.
NearColorRule::NearColorRule(ChannelColor reference, float threshold) : threshold_(threshold) {
  const int channels[3] = {reference.blue, reference.green, reference.red};
  std::int64_t largest_sum = 0;
  for (int c = 0; c < 3; ++c) {
    const long double ref = static_cast<long double>(static_cast<float>(channels[c]));
    std::uint32_t largest = 0;
    for (int v = 0; v < 256; ++v) {
      // An integer of at most 2^31 + 255: exact in double and in uint32.
      const double distance = std::fabs(static_cast<double>(v - ref));
      distance_[c][v] = static_cast<std::uint32_t>(distance);
      largest = std::max(largest, distance_[c][v]);
      distance_is_value_ &= distance_[c][v] == static_cast<std::uint32_t>(v);
    }
    largest_sum += largest;
  }
  // Float holds every integer up to 2^24 exactly, so below this bound the running sum cannot
  // round. Above it cutoff_ stays 0 and callers must use IsNear.
  decided_by_sum_ = largest_sum <= (std::int64_t{1} << 24);
  if (!decided_by_sum_) return;
  // The smallest sum whose mean is not below the threshold (a NaN threshold marks nothing).
  std::int64_t low = 0, high = largest_sum + 1;
  // Bisection works because the mean never falls as the sum grows. With threshold 10, sum 29 gives
  // about 9.67 and passes while 30 gives 10 and does not, so the cutoff is 30. If every sum
  // passes, the result is largest_sum + 1, which is 766 for a black reference.
  while (low < high) {
    const std::int64_t mid = (low + high) / 2;
    if (MeanOfSum(static_cast<float>(mid)) < threshold)
      low = mid + 1;
    else
      high = mid;
  }
  cutoff_ = low;
}

// Rounds to float after each addition, so the blue, green, red order can affect the result for
// large distances.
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
    // For half_width 1 the side is 3, and one white gives m of about 0.111; 255 times that is
    // 28.3, truncated to 28.
    const float m = static_cast<float>(static_cast<long double>(sum) / side_ext / side_ext * kOneOverWhite);
    gray[count] = static_cast<std::uint8_t>(static_cast<std::int64_t>(255.0L * static_cast<long double>(m)));
    // The sum is rounded to float at each step, so replacing it with count * 16777215 could change
    // table entries.
    sum = static_cast<float>(static_cast<long double>(sum) + 16777215.0L);
  }
  return gray;
}

QUORVEL_ROW_KERNEL
bool FindDark(const std::uint8_t* __restrict bgr, std::int32_t width, std::int32_t cutoff, std::uint8_t mark,
              std::uint8_t* __restrict dark) {
  // Three bytes add up to at most 765 and the cutoff is at most 766, so 16-bit lanes suffice.
  const auto limit = static_cast<std::int16_t>(cutoff);
  std::uint8_t any = 0;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t is_dark = static_cast<std::int16_t>(bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2]) < limit;
    // Negating 1 gives all bits set, which lets mark through; negating 0 gives 0.
    dark[x] = static_cast<std::uint8_t>(-is_dark) & mark;
    any |= is_dark;
  }
  return any != 0;
}

QUORVEL_ROW_KERNEL
void FindWhite(const std::uint8_t* __restrict bgr, std::int32_t width, std::uint8_t* __restrict white) {
  // The AND of three bytes is 255 only when each of them is 255.
  for (std::int32_t x = 0; x < width; ++x) white[x] = (bgr[3 * x] & bgr[3 * x + 1] & bgr[3 * x + 2]) == 255;
}

QUORVEL_ROW_KERNEL
bool FindWhiteAmongBlack(const std::uint8_t* __restrict bgr, std::int32_t width, std::uint8_t* __restrict white) {
  std::uint8_t other = 0;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
    const std::uint8_t is_white = (b & g & r) == 255;
    white[x] = is_white;
    // A pixel such as (255, 255, 0) has a nonzero OR but is not white, so it sets the flag. An
    // all-black row leaves it clear.
    other |= ((b | g | r) != 0) & (is_white ^ 1);
  }
  return other == 0;
}

QUORVEL_ROW_KERNEL
void SpreadToChannels(const std::uint8_t* __restrict level, std::int32_t width, std::uint8_t* __restrict bgr) {
  for (std::int32_t x = 0; x < width; ++x) {
    bgr[3 * x] = level[x];
    bgr[3 * x + 1] = level[x];
    bgr[3 * x + 2] = level[x];
  }
}

QUORVEL_ROW_KERNEL
void ClearUnkept(const std::uint8_t* __restrict white, const std::uint8_t* __restrict kept, std::int32_t first,
                 std::int32_t end, std::uint8_t* __restrict bgr) {
  for (std::int32_t x = first; x < end; ++x) {
    // kept must be a subset of white: the XOR is then 1 just for white pixels that were dropped.
    // All three rows share the same column origin, so a caller working on a stretch must offset
    // bgr to match.
    const auto keep = static_cast<std::uint8_t>((white[x] ^ kept[x]) - 1);  // 0 where cleared, 255 elsewhere
    bgr[3 * x] &= keep;
    bgr[3 * x + 1] &= keep;
    bgr[3 * x + 2] &= keep;
  }
}

QUORVEL_ROW_KERNEL
void SlideCount(std::uint8_t* __restrict count, const std::uint8_t* __restrict entering,
                const std::uint8_t* __restrict leaving, std::int32_t width) {
  if (leaving == nullptr) {
    for (std::int32_t x = 0; x < width; ++x) count[x] += entering[x];
    return;
  }
  // The arithmetic runs in int before narrowing, so a full count of 255 with one white entering
  // and one leaving passes through 256 and ends at 255 again.
  for (std::int32_t x = 0; x < width; ++x) count[x] = static_cast<std::uint8_t>(count[x] + entering[x] - leaving[x]);
}

QUORVEL_ROW_KERNEL
void SlideCount(std::uint32_t* __restrict count, const std::uint8_t* __restrict entering,
                const std::uint8_t* __restrict leaving, std::int32_t width) {
  if (leaving == nullptr) {
    for (std::int32_t x = 0; x < width; ++x) count[x] += entering[x];
    return;
  }
  // 0 - 1 wraps to the largest uint32, and adding that wraps back to a decrease of one.
  for (std::int32_t x = 0; x < width; ++x) count[x] += static_cast<std::uint32_t>(entering[x]) - leaving[x];
}

template <typename Count>
SpotKeeper<Count>::SpotKeeper(std::int32_t width, std::int32_t height, std::int32_t reach, FillWhite fill_white,
                              const void* context)
    : width_(width), height_(height), reach_(reach), fill_white_(fill_white), context_(context) {
  const bool has_interior = std::int64_t{2} * reach < width && std::int64_t{2} * reach < height;
  // A row's arms need 2 * reach + 1 rows; the extra slot lets the next row arrive while the oldest
  // is still stored. Zero rows marks a picture that is all margin, which InMarginRows tests first,
  // so WhiteRow never divides by zero.
  ring_rows_ = has_interior ? 2 * reach + 2 : 0;
  if (!has_interior) return;
  const auto row_bytes = static_cast<std::size_t>(width);
  ring_.resize(static_cast<std::size_t>(ring_rows_) * row_bytes);
  ring_has_white_.resize(static_cast<std::size_t>(ring_rows_));
  up_.resize(row_bytes);
  down_.resize(row_bytes);
  scratch_a_.resize(row_bytes);
  scratch_b_.resize(row_bytes);
}

template <typename Count>
bool SpotKeeper<Count>::InMarginRows(std::int32_t row) const {
  return ring_rows_ == 0 || row < reach_ || std::int64_t{row} >= std::int64_t{height_} - reach_;
}

template <typename Count>
std::uint8_t* SpotKeeper<Count>::WhiteRow(std::int32_t row) const {
  // Rows ring_rows_ apart share a slot, so a pointer from here is good only until the later row is
  // filled.
  return ring_.data() + static_cast<std::size_t>(row % ring_rows_) * static_cast<std::size_t>(width_);
}

template <typename Count>
void SpotKeeper<Count>::Fill(std::int32_t row) {
  ring_has_white_[static_cast<std::size_t>(row % ring_rows_)] = fill_white_(context_, row, WhiteRow(row));
}

template <typename Count>
void SpotKeeper<Count>::Start(std::int32_t row) {
  // The row is interior, so the rows from row - reach_ to row + reach_ all lie inside the picture.
  for (std::int32_t r = row - reach_; r <= row + reach_; ++r) Fill(r);
  std::fill(up_.begin(), up_.end(), Count{0});
  std::fill(down_.begin(), down_.end(), Count{0});
  for (std::int32_t k = 1; k <= reach_; ++k) {
    AddWhites(up_.data(), WhiteRow(row - k), width_);
    AddWhites(down_.data(), WhiteRow(row + k), width_);
  }
  current_ = row;
}

template <typename Count>
bool SpotKeeper<Count>::KeptRow(std::int32_t row, std::uint8_t* kept) {
  if (InMarginRows(row)) {
    std::memset(kept, 0, static_cast<std::size_t>(width_));
    return false;
  }
  // A jump this long shares no rows with the old window, so rebuilding still requests rows in
  // increasing order. Rebuilding after a jump of 2 * reach_ or less would request some rows twice.
  if (current_ < 0 || row - current_ > ring_rows_) {
    Start(row);
  } else {
    for (; current_ < row; ++current_) {
      // Slide both column counts down by one row; the row entering below
      // takes the ring slot of the one that left above.
      const std::int32_t c = current_;
      // With reach 3 and c = 10, up gains row 10 and loses 7, then row 14 is filled over row 6,
      // and down gains 14 and loses 11. Row 11 then has 8 to 10 above and 12 to 14 below.
      SlideCount(up_.data(), WhiteRow(c), WhiteRow(c - reach_), width_);
      Fill(c + reach_ + 1);
      SlideCount(down_.data(), WhiteRow(c + reach_ + 1), WhiteRow(c + 1), width_);
    }
  }
  // KeepWhere writes only the interior columns, so the side margins are cleared here to make the
  // whole row valid.
  std::memset(kept, 0, static_cast<std::size_t>(reach_));
  std::memset(kept + width_ - reach_, 0, static_cast<std::size_t>(reach_));
  const std::uint8_t* white = WhiteRow(row);
  // This shortcut comes after the slide, so the counts stay right for later rows even when this
  // one is skipped.
  if (!ring_has_white_[static_cast<std::size_t>(row % ring_rows_)]) {
    std::memset(kept + reach_, 0, static_cast<std::size_t>(width_ - 2 * reach_));
    return false;
  }
  // Length reach_ + 1 takes in the pixel and one arm, so one set of windows serves both sides:
  // with reach 2, all[5] covers 3 to 5 and all[7] covers 5 to 7.
  const std::uint8_t* all = AllWhiteWindows(white, width_, reach_ + 1, scratch_a_.data(), scratch_b_.data());
  return KeepWhere<Count>(white, all, up_.data(), down_.data(), static_cast<Count>(reach_), reach_, width_ - reach_,
                          kept);
}

// The member definitions live in this file, so another Count type needs an instantiation here as
// well as its extern declaration in the header.
template class SpotKeeper<std::uint8_t>;
template class SpotKeeper<std::uint32_t>;

void BoxSumRow(const std::uint32_t* column, std::int32_t width, std::int32_t half_width, std::uint32_t* count) {
  // Without a full window there is nothing to write, and the priming loop below could read past
  // the row.
  if (std::int64_t{2} * half_width >= width) return;
  std::uint32_t sum = 0;
  for (std::int32_t x = 0; x < 2 * half_width; ++x) sum += column[x];
  // For columns 1, 2, 3, 4 and half width 1, priming gives 3; x = 1 stores 6 and drops the 1, then
  // x = 2 stores 9.
  for (std::int32_t x = half_width; x < width - half_width; ++x) {
    sum += column[x + half_width];
    count[x] = sum;
    sum -= column[x - half_width];
  }
}

QUORVEL_ROW_KERNEL
void SumSevenAcross(const std::uint8_t* __restrict column, std::int32_t width, std::uint8_t* __restrict count) {
  // With column counts of at most 7 the total is at most 49 and fits a byte. Rows narrower than 7
  // are left untouched.
  for (std::int32_t x = 3; x < width - 3; ++x)
    count[x] = static_cast<std::uint8_t>(column[x - 3] + column[x - 2] + column[x - 1] + column[x] + column[x + 1] +
                                         column[x + 2] + column[x + 3]);
}

}  // namespace quorvel::mask_rows
