// The working scale: area reduction of the original, the exact filters at
// the working size, and bilinear enlargement of their results in integer
// fixed point (1/64 of a working cell), so that every build gives the same
// bits on every machine.

#include "imaging/working_scale.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "imaging/parallel_rows.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/skin_mask.h"
#include "imaging/tone_curves.h"

namespace quorvel {

namespace {

constexpr std::int32_t kFractionBits = 6;
constexpr std::int32_t kOne = 1 << kFractionBits;  // a whole working cell

// How far a source cell's area reaches into the cells of a grid that
// divides the same length into fewer, larger cells. Source cell j spans
// [j * small, (j + 1) * small) and target cell i spans [i * large,
// (i + 1) * large) on a common scale, so the overlaps are whole numbers and
// each target's weights add up to large.
struct AreaShare {
  std::int32_t target;       // the target cell the source cell starts in
  std::int32_t weight;       // its overlap with that cell
  std::int32_t next_weight;  // its overlap with the next one (0 when none)
};

// The shares of source cells first, first + 1, ... in turn, without a
// division each: a source cell is no longer than a target cell, so each
// starts in the target its predecessor started in or the next one.
class AreaShareWalk {
 public:
  AreaShareWalk(std::int32_t large, std::int32_t small, std::int32_t first = 0)
      : large_(large), small_(small), begin_(std::int64_t{first} * small) {
    target_ = static_cast<std::int32_t>(begin_ / large_);
    boundary_ = std::int64_t{target_ + 1} * large_;
  }

  AreaShare Next() {
    if (begin_ >= boundary_) {
      ++target_;
      boundary_ += large_;
    }
    const std::int64_t end = begin_ + small_;
    const auto weight = static_cast<std::int32_t>(std::min(end, boundary_) - begin_);
    begin_ = end;
    return {target_, weight, static_cast<std::int32_t>(small_) - weight};
  }

 private:
  std::int64_t large_, small_;
  std::int64_t begin_;
  std::int64_t boundary_;
  std::int32_t target_;
};

// Large columns [first, end) of one row's values (column_sums: three a
// column, from column first on) summed across into the cells of a row
// small_width cells wide, each weighted by its overlap, and added to sums
// (3 x small_width values). Most columns lie wholly in one cell, with the
// full weight small_width: they are added up plainly and weighted once.
template <typename Sum>
void SumAcross(const Sum* column_sums, std::int32_t first, std::int32_t end, std::int32_t large_width,
               std::int32_t small_width, std::uint64_t* sums) {
  AreaShareWalk across(large_width, small_width, first);
  const auto whole = static_cast<std::uint64_t>(small_width);
  std::uint64_t plain[3] = {0, 0, 0};  // of the columns wholly in cell `cell`
  std::int32_t cell = static_cast<std::int32_t>(std::int64_t{first} * small_width / large_width);
  const auto add_plain = [&] {
    std::uint64_t* sum = sums + 3 * cell;
    for (int c = 0; c < 3; ++c) {
      sum[c] += whole * plain[c];
      plain[c] = 0;
    }
  };
  const Sum* in = column_sums;
  for (std::int32_t x = first; x < end; ++x, in += 3) {
    const AreaShare share = across.Next();
    if (share.target != cell) {
      add_plain();
      cell = share.target;
    }
    if (share.next_weight == 0) {
      plain[0] += in[0];
      plain[1] += in[1];
      plain[2] += in[2];
      continue;
    }
    std::uint64_t* sum = sums + 3 * share.target;
    const auto weight = static_cast<std::uint64_t>(share.weight);
    const auto next_weight = static_cast<std::uint64_t>(share.next_weight);
    sum[0] += weight * in[0];
    sum[1] += weight * in[1];
    sum[2] += weight * in[2];
    sum[3] += next_weight * in[0];
    sum[4] += next_weight * in[1];
    sum[5] += next_weight * in[2];
  }
  add_plain();
}

}  // namespace

GridPlace GridPlaceOf(std::int32_t i, std::int32_t full, std::int32_t working) {
  // ((2i + 1) * working - full) / (2 full) cells, times 64, rounded down.
  const std::int64_t numerator = ((2 * std::int64_t{i} + 1) * working - full) * (kOne / 2);
  std::int64_t place = numerator >= 0 ? numerator / full : -((-numerator + full - 1) / full);
  place = std::clamp<std::int64_t>(place, 0, std::int64_t{working - 1} * kOne);
  const auto first = static_cast<std::int32_t>(place >> kFractionBits);
  const auto fraction = static_cast<std::int32_t>(place & (kOne - 1));
  return {first, std::min(first + 1, working - 1), fraction};
}

namespace {

// Full-size columns are worked on in tiles of this many, so that what is
// kept per column (grid places, enlarged rows) stays small for any shape:
// a picture of one row and 2^28 columns needs no more than a photo.
constexpr std::int32_t kColumnTile = 16384;

// The grid places of full-size columns [first, end).
std::vector<GridPlace> ColumnPlaces(std::int32_t first, std::int32_t end, std::int32_t full, std::int32_t working) {
  std::vector<GridPlace> places;
  places.reserve(static_cast<std::size_t>(end - first));
  for (std::int32_t x = first; x < end; ++x) places.push_back(GridPlaceOf(x, full, working));
  return places;
}

// Calls tile(first_column, end_column) for consecutive tiles covering the width.
template <typename Tile>
void ForEachColumnTile(std::int32_t width, Tile&& tile) {
  for (std::int32_t first = 0; first < width; first += kColumnTile) tile(first, std::min(width, first + kColumnTile));
}

// The large rows [begin, end) that reach into small row `target` when
// large_height rows are reduced to small_height: on a common scale, large
// row y spans [y * small_height, (y + 1) * small_height) and small row t
// spans [t * large_height, (t + 1) * large_height).
struct RowRange {
  std::int32_t begin, end;
};

RowRange RowsReaching(std::int32_t target, std::int32_t large_height, std::int32_t small_height) {
  const std::int64_t top = std::int64_t{target} * large_height, bottom = top + large_height;
  return {static_cast<std::int32_t>(top / small_height),
          static_cast<std::int32_t>((bottom + small_height - 1) / small_height)};
}

// A small row's cell sums made its values, the rounded means over area,
// at out; the sums are cleared for the next row.
void WriteMeans(std::vector<std::uint64_t>& sums, std::uint64_t area, std::uint8_t* out) {
  for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
  std::fill(sums.begin(), sums.end(), 0);
}

// The values begin .. end - 1 of a row; begin == end when none.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Empty() const { return begin == end; }
};

// The span of bytes[0, count) outside which all are zero.
Span NonZeroSpan(const std::uint8_t* bytes, std::size_t count) {
  const auto word_at = [bytes](std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    return word;
  };
  std::size_t begin = 0;
  while (begin + 8 <= count && word_at(begin) == 0) begin += 8;
  while (begin < count && bytes[begin] == 0) ++begin;
  if (begin == count) return {};
  std::size_t end = count;
  while (end >= begin + 8 && word_at(end - 8) == 0) end -= 8;
  while (bytes[end - 1] == 0) --end;
  return {begin, end};
}

// Row k of a working-size field (three values a pixel) enlarged across to
// the full width, in 1/64 of the field's unit: out[3x + c] is the field's
// value at column x's place on the grid. Returns the span outside which all
// values are zero.
template <typename Value>
Span EnlargeAcross(const Value* field, const std::vector<GridPlace>& columns, std::int16_t* out) {
  std::int16_t* next = out;
  for (const GridPlace& place : columns) {
    const Value* left = field + 3 * place.first;
    const Value* right = field + 3 * place.second;
    const std::int32_t left_share = kOne - place.fraction, right_share = place.fraction;
    next[0] = static_cast<std::int16_t>(left[0] * left_share + right[0] * right_share);
    next[1] = static_cast<std::int16_t>(left[1] * left_share + right[1] * right_share);
    next[2] = static_cast<std::int16_t>(left[2] * left_share + right[2] * right_share);
    next += 3;
  }
  const auto count = static_cast<std::size_t>(next - out);
  std::size_t begin = 0, end = count;
  while (begin < count && out[begin] == 0) ++begin;
  if (begin == count) return {};
  while (out[end - 1] == 0) --end;
  return {begin, end};
}

// The two working rows around a full-size row, enlarged across. Full-size
// rows are visited top to bottom, so each working row is enlarged once per
// band and kept while the rows near it need it.
class AcrossRows {
 public:
  struct Pair {
    const std::int16_t* upper;
    const std::int16_t* lower;
    Span nonzero;  // outside it both rows are zero
  };
  using Enlarge = std::function<Span(std::int32_t row, std::int16_t* out)>;

  AcrossRows(std::size_t row_values, Enlarge enlarge) : enlarge_(std::move(enlarge)) {
    for (Slot& slot : slots_) slot.values.resize(row_values);
  }

  Pair Rows(const GridPlace& place) {
    const Slot& upper = Row(place.first, nullptr);
    const Slot& lower = Row(place.second, &upper);
    Span nonzero = upper.nonzero;
    if (nonzero.Empty()) {
      nonzero = lower.nonzero;
    } else if (!lower.nonzero.Empty()) {
      nonzero = {std::min(nonzero.begin, lower.nonzero.begin), std::max(nonzero.end, lower.nonzero.end)};
    }
    return {upper.values.data(), lower.values.data(), nonzero};
  }

 private:
  struct Slot {
    std::int32_t row = -1;
    Span nonzero;
    std::vector<std::int16_t> values;
  };

  // The slot holding row, filled if needed; never the one kept.
  const Slot& Row(std::int32_t row, const Slot* keep) {
    for (Slot& slot : slots_)
      if (slot.row == row) return slot;
    // Replace the older row (rows only grow), but not the one kept.
    Slot* slot = &slots_[0];
    if (slot == keep || (keep == nullptr && slots_[1].row < slots_[0].row)) slot = &slots_[1];
    slot->row = row;
    slot->nonzero = enlarge_(row, slot->values.data());
    return *slot;
  }

  Enlarge enlarge_;
  std::array<Slot, 2> slots_;
};

// out = the two rows blended vertically, rounded to whole levels.
void BlendRows(const std::int16_t* __restrict upper, const std::int16_t* __restrict lower, std::int32_t fraction,
               std::uint8_t* __restrict out, std::size_t count) {
  const std::int32_t upper_share = kOne - fraction, lower_share = fraction;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t value = upper[i] * upper_share + lower[i] * lower_share;
    out[i] = static_cast<std::uint8_t>((value + kOne * kOne / 2) >> (2 * kFractionBits));
  }
}

// out = original + the change blended from the two rows, weighed by the
// mask, rounded and held to 0..255. The change comes in 1/4096 of a level;
// dropping five bits (to 1/128) keeps change x weight x 257 within 31 bits,
// and x 257 / 2^23 divides by 128 x 255 to within 1/65000.
void AddWeightedChange(const std::uint8_t* in, const std::uint8_t* __restrict weight,
                       const std::int16_t* __restrict upper, const std::int16_t* __restrict lower,
                       std::int32_t fraction, std::uint8_t* out, std::size_t count) {
  const std::int32_t upper_share = kOne - fraction, lower_share = fraction;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t change = (upper[i] * upper_share + lower[i] * lower_share) >> 5;
    const std::int32_t shift = (change * weight[i] * 257 + (1 << 22)) >> 23;
    out[i] = static_cast<std::uint8_t>(std::clamp(in[i] + shift, 0, 255));
  }
}

}  // namespace

// Large rows added to one small row's cell sums, each weighted by its
// overlap with it: summed down the columns first, a tile of columns at a
// time, so that the weighted sums across run once per small row, not once
// per large row.
class AreaRowSums {
 public:
  AreaRowSums(std::int32_t large_width, std::int32_t large_height, std::int32_t small_width, std::int32_t small_height)
      : large_width_(large_width), large_height_(large_height), small_width_(small_width), small_height_(small_height) {
    // A column's sum down one small row is at most 255 x large_height (the
    // overlaps add up to large_height): 32 bits hold it for any photo.
    const auto tile_values = static_cast<std::size_t>(3 * std::min(large_width, kColumnTile));
    if (large_height <= std::int32_t(UINT32_MAX / 255))
      down_32_.resize(tile_values);
    else
      down_64_.resize(tile_values);
  }

  // Adds large rows [begin, end), row y at rows + (y - begin) * stride, to
  // the cell sums of small row target (3 x small_width values).
  void Add(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t begin, std::int32_t end, std::int32_t target,
           std::uint64_t* sums) {
    if (down_32_.empty())
      Add(down_64_.data(), rows, stride, begin, end, target, sums);
    else
      Add(down_32_.data(), rows, stride, begin, end, target, sums);
  }

 private:
  template <typename Sum>
  void Add(Sum* down, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t begin, std::int32_t end,
           std::int32_t target, std::uint64_t* sums) const {
    const std::int64_t top = std::int64_t{target} * large_height_, bottom = top + large_height_;
    const auto overlap = [&](std::int32_t y) {
      return static_cast<Sum>(std::min(std::int64_t{y + 1} * small_height_, bottom) -
                              std::max(std::int64_t{y} * small_height_, top));
    };
    const auto whole = static_cast<Sum>(small_height_);
    ForEachColumnTile(large_width_, [&](std::int32_t first, std::int32_t end_column) {
      const auto count = static_cast<std::size_t>(3 * (end_column - first));
      std::fill(down, down + count, Sum{0});
      // Rows wholly in the small row are added up plainly and weighted
      // once; the (at most two) it shares with its neighbours, each.
      for (std::int32_t y = begin; y < end; ++y) {
        if (overlap(y) != whole) continue;
        const std::uint8_t* row = rows + (y - begin) * stride + 3 * std::ptrdiff_t{first};
        for (std::size_t i = 0; i < count; ++i) down[i] += row[i];
      }
      for (std::size_t i = 0; i < count; ++i) down[i] *= whole;
      for (std::int32_t y = begin; y < end; ++y) {
        const Sum weight = overlap(y);
        if (weight == whole) continue;
        const std::uint8_t* row = rows + (y - begin) * stride + 3 * std::ptrdiff_t{first};
        for (std::size_t i = 0; i < count; ++i) down[i] += weight * row[i];
      }
      SumAcross(down, first, end_column, large_width_, small_width_, sums);
    });
  }

  std::int32_t large_width_, large_height_, small_width_, small_height_;
  std::vector<std::uint32_t> down_32_;
  std::vector<std::uint64_t> down_64_;
};

WorkingSize ReducedSize(std::int32_t width, std::int32_t height, std::int32_t longer_side) {
  const std::int32_t longer = std::max(width, height);
  if (longer <= longer_side) return {width, height};
  const auto scaled = [longer, longer_side](std::int32_t side) {
    const std::int64_t rounded = (std::int64_t{side} * longer_side + longer / 2) / longer;
    return static_cast<std::int32_t>(std::max<std::int64_t>(rounded, 1));
  };
  return {scaled(width), scaled(height)};
}

WorkingSize WorkingSizeFor(std::int32_t width, std::int32_t height, ScaleMode mode) {
  if (mode == ScaleMode::kNative || std::max(width, height) <= kWorkingScaleThreshold) return {width, height};
  return ReducedSize(width, height, kWorkingLongerSide);
}

void ReduceByArea(PixelImage& small, const PixelImage& large) {
  const std::int32_t width = small.Width(), height = small.Height();
  if (width > large.Width() || height > large.Height() || (small.Empty() && !large.Empty()))
    throw std::invalid_argument("ReduceByArea: the reduced picture must be smaller than the large one");
  if (small.Empty()) return;
  // Each target row's weights add up to large.Height() rows of
  // large.Width() columns: the divisor of the rounded mean.
  const std::uint64_t area = std::uint64_t(large.Width()) * std::uint64_t(large.Height());
  const std::size_t row_values = static_cast<std::size_t>(small.Stride());

  ForEachRowBand(height, large.Width() * std::int64_t{large.Height() / height},
                 [&](std::int32_t first, std::int32_t end) {
                   AreaRowSums adder(large.Width(), large.Height(), width, height);
                   std::vector<std::uint64_t> sums(row_values);
                   for (std::int32_t target = first; target < end; ++target) {
                     const RowRange rows = RowsReaching(target, large.Height(), height);
                     adder.Add(large.Data() + rows.begin * large.Stride(), large.Stride(), rows.begin, rows.end, target,
                               sums.data());
                     WriteMeans(sums, area, small.Data() + target * small.Stride());
                   }
                 });
}

RowByRowReduction::RowByRowReduction(PixelImage& small, std::int32_t large_width, std::int32_t large_height)
    : small_(small), large_width_(large_width), large_height_(large_height) {
  if (small.Width() > large_width || small.Height() > large_height ||
      (small.Empty() && large_width > 0 && large_height > 0))
    throw std::invalid_argument("RowByRowReduction: the reduced picture must be smaller than the large one");
  if (small.Empty()) return;
  adder_ = std::make_unique<AreaRowSums>(large_width, large_height, small.Width(), small.Height());
  sums_.assign(static_cast<std::size_t>(small.Stride()), 0);
}

RowByRowReduction::~RowByRowReduction() = default;

void RowByRowReduction::AddRows(const std::uint8_t* rows, std::int32_t count) {
  if (small_.Empty()) return;
  const std::int32_t band_end = next_row_ + std::min(count, large_height_ - next_row_);
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * large_width_;
  const std::uint64_t area = std::uint64_t(large_width_) * std::uint64_t(large_height_);
  const std::int32_t small_height = small_.Height();
  // Adds this band's rows reaching into small row target to sums; true
  // when that completes the row.
  const auto add_to = [&](AreaRowSums& adder, std::int32_t target, std::vector<std::uint64_t>& sums) {
    // A row shared with the next small row is added to both.
    const RowRange reach = RowsReaching(target, large_height_, small_height);
    const std::int32_t begin = std::max(reach.begin, next_row_), end = std::min(reach.end, band_end);
    if (begin < end) adder.Add(rows + (begin - next_row_) * stride, stride, begin, end, target, sums.data());
    return reach.end <= band_end;
  };
  // The small row begun in an earlier band is finished here first.
  if (target_row_ < small_height && RowsReaching(target_row_, large_height_, small_height).begin < next_row_) {
    if (!add_to(*adder_, target_row_, sums_)) {
      next_row_ = band_end;
      return;
    }
    WriteMeans(sums_, area, small_.Data() + target_row_ * small_.Stride());
    ++target_row_;
  }
  // The small rows wholly within this band, side by side on the workers,
  // each summed apart (the same integers in any order).
  std::int32_t complete = target_row_;
  while (complete < small_height && RowsReaching(complete, large_height_, small_height).end <= band_end) ++complete;
  const std::int32_t first = target_row_;
  const std::int64_t pixels_per_row = std::int64_t{large_width_} * std::max(1, large_height_ / small_height);
  ForEachRowBand(complete - first, pixels_per_row, [&](std::int32_t from, std::int32_t to) {
    AreaRowSums adder(large_width_, large_height_, small_.Width(), small_height);
    std::vector<std::uint64_t> sums(sums_.size(), 0);
    for (std::int32_t target = first + from; target < first + to; ++target) {
      add_to(adder, target, sums);
      WriteMeans(sums, area, small_.Data() + target * small_.Stride());
    }
  });
  target_row_ = complete;
  // The small row this band begins and a later one finishes.
  if (target_row_ < small_height) add_to(*adder_, target_row_, sums_);
  next_row_ = band_end;
}

const PixelImage& ReductionSource(const PixelImage& original, const PixelImage& decoded, WorkingSize size) {
  const bool fits = !decoded.Empty() && decoded.Width() >= size.width && decoded.Height() >= size.height &&
                    decoded.Width() <= original.Width() && decoded.Height() <= original.Height();
  return fits ? decoded : original;
}

void WorkingScale::Prepare(const PixelImage& original, ScaleMode mode, const PixelImage& decoded) {
  full_width_ = original.Width();
  full_height_ = original.Height();
  const WorkingSize size = WorkingSizeFor(full_width_, full_height_, mode);
  if (size.width == full_width_ && size.height == full_height_) {
    *this = WorkingScale();
    full_width_ = original.Width();
    full_height_ = original.Height();
    return;
  }
  reduced_.SetSize(size.width, size.height);
  ReduceByArea(reduced_, ReductionSource(original, decoded, size));
  mask_.SetSize(size.width, size.height);
  white_.SetSize(size.width, size.height);
  FillGray(white_, 255);
  shaded_.CopyFrom(reduced_);
}

void WorkingScale::PrepareFromReduced(PixelImage&& reduced, std::int32_t full_width, std::int32_t full_height) {
  const WorkingSize size = WorkingSizeFor(full_width, full_height, ScaleMode::kAuto);
  if (reduced.Width() != size.width || reduced.Height() != size.height ||
      (size.width == full_width && size.height == full_height))
    throw std::invalid_argument("PrepareFromReduced: not the working size of the picture");
  full_width_ = full_width;
  full_height_ = full_height;
  reduced_ = std::move(reduced);
  mask_.SetSize(size.width, size.height);
  white_.SetSize(size.width, size.height);
  FillGray(white_, 255);
  shaded_.CopyFrom(reduced_);
}

void WorkingScale::CheckMadeFor(const PixelImage& original) const {
  if (original.Width() != full_width_ || original.Height() != full_height_)
    throw std::invalid_argument("working scale prepared for a picture of another size");
}

void WorkingScale::BuildMask(float threshold) { BuildEyeMask(mask_, reduced_, threshold); }

void EnlargeMaskRows(const WorkingScale& working, std::int32_t first, std::int32_t end, std::uint8_t* out) {
  const PixelImage& small = working.mask_;
  const std::int32_t width = working.full_width_, height = working.full_height_;
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width;
  ForEachColumnTile(width, [&](std::int32_t left, std::int32_t right) {
    const std::vector<GridPlace> columns = ColumnPlaces(left, right, width, small.Width());
    const auto tile_bytes = static_cast<std::size_t>(3 * (right - left));
    AcrossRows across(tile_bytes, [&](std::int32_t k, std::int16_t* row) {
      return EnlargeAcross(small.Data() + k * small.Stride(), columns, row);
    });
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* row = out + (y - first) * stride + 3 * std::ptrdiff_t{left};
      const GridPlace place = GridPlaceOf(y, height, small.Height());
      const AcrossRows::Pair pair = across.Rows(place);
      const Span span = pair.nonzero;
      std::memset(row, 0, span.begin);
      BlendRows(pair.upper + span.begin, pair.lower + span.begin, place.fraction, row + span.begin,
                span.end - span.begin);
      std::memset(row + span.end, 0, tile_bytes - span.end);
    }
  });
}

void BuildEyeMaskAtScale(PixelImage& mask, const PixelImage& original, WorkingScale& working, float threshold) {
  working.CheckMadeFor(original);
  if (!working.Reduced()) {
    BuildEyeMask(mask, original, threshold);
    return;
  }
  if (mask.Width() != original.Width() || mask.Height() != original.Height())
    throw std::invalid_argument("BuildEyeMask: the mask and the source picture differ in size");
  working.BuildMask(threshold);
  ForEachRowBand(mask.Height(), mask.Width(), [&](std::int32_t first, std::int32_t end) {
    EnlargeMaskRows(working, first, end, mask.Data() + first * mask.Stride());
  });
}

ScaledRendering::ScaledRendering(WorkingScale& working, const RenderParameters& parameters, const SkinMask* skin)
    : working_(working), curves_(parameters), skin_(skin != nullptr && !skin->Empty() ? skin : nullptr) {
  if (!working.Reduced()) throw std::invalid_argument("ScaledRendering: the picture is worked on at its own size");
  if (skin_ != nullptr && (skin_->FullWidth() != working.full_width_ || skin_->FullHeight() != working.full_height_))
    throw std::invalid_argument("ScaledRendering: skin mask made for a picture of another size");
  // The shading's change at the working size, at full weight: the mask
  // weighs it at full size, where its own edges are smooth.
  ShadeEdges(working.shaded_, parameters.edge_strength, working.reduced_, working.white_);
}

void ScaledRendering::RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original,
                                 const std::uint8_t* mask, std::uint8_t* result) const {
  const PixelImage& shaded = working_.shaded_;
  const PixelImage& reduced = working_.reduced_;
  const std::int32_t width = working_.full_width_, height = working_.full_height_;
  const std::ptrdiff_t stride = std::ptrdiff_t{3} * width;
  std::vector<std::int16_t> change(static_cast<std::size_t>(reduced.Stride()));
  std::vector<std::uint8_t> skin_row(static_cast<std::size_t>(skin_ != nullptr ? width : 0));
  ForEachColumnTile(width, [&](std::int32_t left, std::int32_t right) {
    const std::vector<GridPlace> columns = ColumnPlaces(left, right, width, reduced.Width());
    const auto tile_bytes = static_cast<std::size_t>(3 * (right - left));
    AcrossRows across(tile_bytes, [&](std::int32_t k, std::int16_t* row) {
      const std::uint8_t* after = shaded.Data() + k * shaded.Stride();
      const std::uint8_t* before = reduced.Data() + k * reduced.Stride();
      for (std::size_t i = 0; i < change.size(); ++i) change[i] = static_cast<std::int16_t>(after[i] - before[i]);
      return EnlargeAcross(change.data(), columns, row);
    });
    const auto pixels = static_cast<std::size_t>(right - left);
    for (std::int32_t y = first; y < end; ++y) {
      const std::ptrdiff_t at = (y - first) * stride + 3 * std::ptrdiff_t{left};
      const std::uint8_t* in = original + at;
      const std::uint8_t* weight = mask + at;
      std::uint8_t* out = result + at;
      // The tone curves from in to out: over the whole picture, or whitening
      // the skin only.
      const auto map_curves = [&](const std::uint8_t* from) {
        if (skin_ == nullptr)
          curves_.MapWhole(from, out, pixels);
        else
          curves_.MapUnderSkin(from, skin_->Row(y, skin_row.data()) ? skin_row.data() + left : nullptr, out, pixels);
      };
      // The change lands only where the mask and the change are both
      // non-zero; elsewhere the curves alone.
      const Span weighted = NonZeroSpan(weight, tile_bytes);
      if (weighted.Empty()) {
        map_curves(in);
        continue;
      }
      const GridPlace row = GridPlaceOf(y, height, reduced.Height());
      const AcrossRows::Pair pair = across.Rows(row);
      const Span span{std::max(weighted.begin, pair.nonzero.begin), std::min(weighted.end, pair.nonzero.end)};
      if (span.begin >= span.end) {
        map_curves(in);
        continue;
      }
      if (out != in) {
        std::memcpy(out, in, span.begin);
        std::memcpy(out + span.end, in + span.end, tile_bytes - span.end);
      }
      AddWeightedChange(in + span.begin, weight + span.begin, pair.upper + span.begin, pair.lower + span.begin,
                        row.fraction, out + span.begin, span.end - span.begin);
      map_curves(out);
    }
  });
}

void RenderResultAtScale(PixelImage& result, const PixelImage& original, const PixelImage& mask, WorkingScale& working,
                         const RenderParameters& parameters, const SkinMask* skin) {
  working.CheckMadeFor(original);
  if (!working.Reduced()) {
    RenderResult(result, original, mask, parameters, skin);
    return;
  }
  PrepareRenderResult(result, original, mask);
  const ScaledRendering rendering(working, parameters, skin);
  const std::ptrdiff_t stride = original.Stride();
  ForEachRowBand(original.Height(), original.Width(), [&](std::int32_t first, std::int32_t end) {
    rendering.RenderRows(first, end, original.Data() + first * stride, mask.Data() + first * stride,
                         result.Data() + first * stride);
  });
}

}  // namespace quorvel
