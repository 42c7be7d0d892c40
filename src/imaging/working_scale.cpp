// The working scale: area reduction of the original, the exact filters at
// the working size, and bilinear enlargement of their results in integer
// fixed point (1/64 of a working cell), so that every build gives the same
// bits on every machine.

#include "imaging/working_scale.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "imaging/parallel_rows.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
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

std::vector<AreaShare> AreaShares(std::int32_t large, std::int32_t small) {
  std::vector<AreaShare> shares(static_cast<std::size_t>(large));
  for (std::int32_t j = 0; j < large; ++j) {
    const std::int64_t begin = std::int64_t{j} * small, end = begin + small;
    const auto target = static_cast<std::int32_t>(begin / large);
    const std::int64_t boundary = std::int64_t{target + 1} * large;
    const auto weight = static_cast<std::int32_t>(std::min(end, boundary) - begin);
    shares[static_cast<std::size_t>(j)] = {target, weight, small - weight};
  }
  return shares;
}

// Index of the first non-zero byte of bytes[0, count), or count.
std::int64_t FirstNonZero(const std::uint8_t* bytes, std::int64_t count) {
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word != 0) break;
  }
  for (; i < count; ++i)
    if (bytes[i] != 0) return i;
  return count;
}

// Multiplier m for which (change * m) >> 32, change in 1/4096 of a level,
// is change * weight / 255 in levels.
std::int64_t WeightMultiplier(std::int32_t weight) {
  return (std::int64_t{weight} << 32) / (std::int64_t{255} * kOne * kOne);
}

// Where the centre of each of full cells falls on a grid of working cells
// of the same total length: (i + 0.5) * working / full - 0.5, in 1/64 cell,
// held to the grid at both ends.
std::vector<GridPlace> GridPlacesFor(std::int32_t full, std::int32_t working) {
  std::vector<GridPlace> places(static_cast<std::size_t>(full));
  for (std::int32_t i = 0; i < full; ++i) {
    // ((2i + 1) * working - full) / (2 full) cells, times 64, rounded down.
    const std::int64_t numerator = (std::int64_t{2 * i + 1} * working - full) * (kOne / 2);
    std::int64_t place = numerator >= 0 ? numerator / full : -((-numerator + full - 1) / full);
    place = std::clamp<std::int64_t>(place, 0, std::int64_t{working - 1} * kOne);
    const auto first = static_cast<std::int32_t>(place >> kFractionBits);
    const auto fraction = static_cast<std::int32_t>(place & (kOne - 1));
    places[static_cast<std::size_t>(i)] = {first, std::min(first + 1, working - 1), fraction};
  }
  return places;
}

}  // namespace

WorkingSize WorkingSizeFor(std::int32_t width, std::int32_t height, ScaleMode mode) {
  const std::int32_t longer = std::max(width, height);
  if (mode == ScaleMode::kNative || longer <= kWorkingScaleThreshold) return {width, height};
  const auto scaled = [longer](std::int32_t side) {
    const std::int64_t rounded = (std::int64_t{side} * kWorkingLongerSide + longer / 2) / longer;
    return static_cast<std::int32_t>(std::max<std::int64_t>(rounded, 1));
  };
  return {scaled(width), scaled(height)};
}

void ReduceByArea(PixelImage& small, const PixelImage& large) {
  const std::int32_t width = small.Width(), height = small.Height();
  if (width > large.Width() || height > large.Height() || (small.Empty() && !large.Empty()))
    throw std::invalid_argument("ReduceByArea: the reduced picture must be smaller than the large one");
  if (small.Empty()) return;
  const std::vector<AreaShare> across = AreaShares(large.Width(), width);
  const std::vector<AreaShare> down = AreaShares(large.Height(), height);
  // Each target row's weights add up to large.Height() rows of
  // large.Width() columns: the divisor of the rounded mean.
  const std::uint64_t area = std::uint64_t(large.Width()) * std::uint64_t(large.Height());
  const std::size_t row_values = static_cast<std::size_t>(small.Stride());

  ForEachRowBand(height, large.Width() * std::int64_t{large.Height() / height}, [&](std::int32_t first,
                                                                                     std::int32_t end) {
    std::vector<std::uint32_t> across_sums(row_values);
    std::vector<std::uint64_t> sums(row_values);
    // The large rows that reach into target rows first .. end - 1.
    std::int32_t y = static_cast<std::int32_t>(std::int64_t{first} * large.Height() / height);
    for (std::int32_t target = first; target < end; ++target) {
      std::fill(sums.begin(), sums.end(), 0);
      for (; y < large.Height(); ++y) {
        const AreaShare row_share = down[static_cast<std::size_t>(y)];
        if (row_share.target > target) break;
        const std::uint32_t row_weight =
            static_cast<std::uint32_t>(row_share.target == target ? row_share.weight : row_share.next_weight);
        if (row_weight == 0) continue;
        std::fill(across_sums.begin(), across_sums.end(), 0u);
        const std::uint8_t* in = large.Data() + y * large.Stride();
        for (std::int32_t x = 0; x < large.Width(); ++x, in += 3) {
          const AreaShare share = across[static_cast<std::size_t>(x)];
          std::uint32_t* sum = across_sums.data() + 3 * share.target;
          const auto weight = static_cast<std::uint32_t>(share.weight);
          sum[0] += weight * in[0];
          sum[1] += weight * in[1];
          sum[2] += weight * in[2];
          if (share.next_weight != 0) {
            const auto next_weight = static_cast<std::uint32_t>(share.next_weight);
            sum[3] += next_weight * in[0];
            sum[4] += next_weight * in[1];
            sum[5] += next_weight * in[2];
          }
        }
        for (std::size_t i = 0; i < row_values; ++i) sums[i] += std::uint64_t{row_weight} * across_sums[i];
        // A row shared with the next target row is visited again for it.
        if (row_share.target == target && row_share.next_weight != 0) break;
      }
      std::uint8_t* out = small.Data() + target * small.Stride();
      for (std::size_t i = 0; i < row_values; ++i) out[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
    }
  });
}

void WorkingScale::Prepare(const PixelImage& original, ScaleMode mode) {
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
  ReduceByArea(reduced_, original);
  mask_.SetSize(size.width, size.height);
  white_.SetSize(size.width, size.height);
  FillGray(white_, 255);
  shaded_.CopyFrom(reduced_);
  columns_ = GridPlacesFor(full_width_, size.width);
  rows_ = GridPlacesFor(full_height_, size.height);
}

void WorkingScale::CheckMadeFor(const PixelImage& original) const {
  if (original.Width() != full_width_ || original.Height() != full_height_)
    throw std::invalid_argument("working scale prepared for a picture of another size");
}

void BuildEyeMaskAtScale(PixelImage& mask, const PixelImage& original, WorkingScale& working, float threshold) {
  working.CheckMadeFor(original);
  if (!working.Reduced()) {
    BuildEyeMask(mask, original, threshold);
    return;
  }
  if (mask.Width() != original.Width() || mask.Height() != original.Height())
    throw std::invalid_argument("BuildEyeMask: the mask and the source picture differ in size");
  BuildEyeMask(working.mask_, working.reduced_, threshold);

  const PixelImage& small = working.mask_;
  const std::int32_t small_width = small.Width();
  ForEachRowBand(mask.Height(), mask.Width(), [&](std::int32_t first, std::int32_t end) {
    std::vector<std::int32_t> column(static_cast<std::size_t>(small_width));  // in 1/64 level
    for (std::int32_t y = first; y < end; ++y) {
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      const GridPlace row = working.rows_[static_cast<std::size_t>(y)];
      const std::uint8_t* upper = small.Data() + row.first * small.Stride();
      const std::uint8_t* lower = small.Data() + row.second * small.Stride();
      bool any = false;
      for (std::int32_t i = 0; i < small_width; ++i) {
        column[static_cast<std::size_t>(i)] = upper[3 * i] * (kOne - row.fraction) + lower[3 * i] * row.fraction;
        any = any || column[static_cast<std::size_t>(i)] != 0;
      }
      if (!any) {
        std::memset(out, 0, static_cast<std::size_t>(mask.Stride()));
        continue;
      }
      for (std::int32_t x = 0; x < mask.Width(); ++x, out += 3) {
        const GridPlace place = working.columns_[static_cast<std::size_t>(x)];
        const std::int32_t value = column[static_cast<std::size_t>(place.first)] * (kOne - place.fraction) +
                                   column[static_cast<std::size_t>(place.second)] * place.fraction;
        const auto level = static_cast<std::uint8_t>((value + kOne * kOne / 2) >> (2 * kFractionBits));
        out[0] = out[1] = out[2] = level;
      }
    }
  });
}

void RenderResultAtScale(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                         WorkingScale& working, const RenderParameters& parameters) {
  working.CheckMadeFor(original);
  if (!working.Reduced()) {
    RenderResult(result, original, mask, parameters);
    return;
  }
  const std::int32_t width = original.Width(), height = original.Height();
  if (mask.Width() != width || mask.Height() != height)
    throw std::invalid_argument("RenderResult: mask and original of different sizes");
  if (&result == &original || &result == &mask)
    throw std::invalid_argument("RenderResult: result must be a picture of its own");
  if (result.Width() != width || result.Height() != height) result.SetSize(width, height);

  // The shading's change at the working size, at full weight: the mask
  // weighs it at full size, where its own edges are smooth.
  ShadeEdges(working.shaded_, parameters.edge_strength, working.reduced_, working.white_);
  const ByteTable curves =
      ComposeTables(GammaTable(parameters.gamma_exponent), SigmoidTable(parameters.curve_width));
  std::array<std::int64_t, 256> multipliers{};
  for (std::int32_t weight = 0; weight < 256; ++weight)
    multipliers[static_cast<std::size_t>(weight)] = WeightMultiplier(weight);

  const PixelImage& shaded = working.shaded_;
  const PixelImage& reduced = working.reduced_;
  const std::size_t small_values = static_cast<std::size_t>(reduced.Stride());
  const std::ptrdiff_t stride = original.Stride();
  ForEachRowBand(height, width, [&](std::int32_t first, std::int32_t end) {
    std::vector<std::int32_t> change(small_values);  // the row's change, in 1/64 level
    for (std::int32_t y = first; y < end; ++y) {
      const std::uint8_t* in = original.Data() + y * stride;
      const std::uint8_t* weight = mask.Data() + y * stride;
      std::uint8_t* out = result.Data() + y * stride;
      MapBytes(curves, in, out, static_cast<std::size_t>(stride));
      std::int64_t i = FirstNonZero(weight, stride);
      if (i == stride) continue;  // black mask: the curves alone

      const GridPlace row = working.rows_[static_cast<std::size_t>(y)];
      const std::uint8_t* shaded_upper = shaded.Data() + row.first * shaded.Stride();
      const std::uint8_t* shaded_lower = shaded.Data() + row.second * shaded.Stride();
      const std::uint8_t* reduced_upper = reduced.Data() + row.first * reduced.Stride();
      const std::uint8_t* reduced_lower = reduced.Data() + row.second * reduced.Stride();
      for (std::size_t k = 0; k < small_values; ++k)
        change[k] = (shaded_upper[k] - reduced_upper[k]) * (kOne - row.fraction) +
                    (shaded_lower[k] - reduced_lower[k]) * row.fraction;

      for (std::int32_t x = static_cast<std::int32_t>(i / 3); x < width; ++x) {
        const std::int32_t byte = 3 * x;
        if ((weight[byte] | weight[byte + 1] | weight[byte + 2]) == 0) continue;
        const GridPlace place = working.columns_[static_cast<std::size_t>(x)];
        const std::int32_t* left = change.data() + 3 * place.first;
        const std::int32_t* right = change.data() + 3 * place.second;
        for (std::int32_t c = 0; c < 3; ++c) {
          const std::int32_t smooth = left[c] * (kOne - place.fraction) + right[c] * place.fraction;
          const std::int64_t scaled = smooth * multipliers[weight[byte + c]];
          const auto shift = static_cast<std::int32_t>((scaled + (std::int64_t{1} << 31)) >> 32);
          const std::int32_t value = std::clamp(in[byte + c] + shift, 0, 255);
          out[byte + c] = curves[static_cast<std::size_t>(value)];
        }
      }
    }
  });
}

}  // namespace quorvel
