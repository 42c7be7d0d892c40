// ShadeEdges: each interior channel becomes trunc(S - t), clamped to a byte,
// with t = ((M x s) x R255 x (dv + dh)) x R3 in extended precision, R255 and
// R3 being 1/255 and 1/3 rounded upward to the extended format.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "imaging/edge_shading.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

static_assert(std::numeric_limits<long double>::digits == 64, "the shading needs x86-64 extended precision");

namespace {

// 1/255 and 1/3 rounded upward to 64-bit mantissas (for both, rounding to
// nearest happens to give the same value).
constexpr long double kR255Up = 0x8.080808080808081p-11L;
constexpr long double kR3Up = 0xA.AAAAAAAAAAAAAABp-5L;

// Floor and ceiling of an extended value of moderate size. Converting via
// double is fast where the x87 conversion is not; the double may have
// rounded across a whole number, which the comparisons in extended undo.
std::int64_t Floor(long double value) {
  auto whole = static_cast<std::int64_t>(static_cast<double>(value));
  while (whole > value) --whole;
  while (whole + 1 <= value) ++whole;
  return whole;
}

std::int64_t Ceil(long double value) { return -Floor(-value); }

// Whether the extended subtraction S - t lands one above S - ceil(t): this
// happens when t lies a few units in the last place above a whole number.
bool LandsOneHigher(int source, long double t, std::int64_t shift) {
  return Floor(source - t) == source - shift + 1;
}

}  // namespace

long double EdgeShade(std::uint8_t weight, int difference_sum, float strength) {
  long double a = static_cast<long double>(weight) * strength;
  a = a * kR255Up;
  a = difference_sum * a;
  return a * kR3Up;
}

EdgeShading::EdgeShading(float strength) : strength_(strength), entries_(new Entry[256 * kSums]) {}

void EdgeShading::BuildRow(std::uint8_t weight) const {
  const std::lock_guard<std::mutex> lock(build_mutex_);
  if (row_ready_[weight].load(std::memory_order_relaxed)) return;
  Entry* row = entries_.get() + weight * kSums;
  for (int sum = 0; sum <= 510; ++sum) {
    const long double t = EdgeShade(weight, sum, strength_);
    const std::int64_t shift = Ceil(t);
    // For results of 1 and more, rounding of S - t grows coarser as S
    // grows, so the sources that land one higher are all those from some
    // byte on: find it by bisection. Below, the result clamps to 0 anyway.
    int from = 256;
    if (LandsOneHigher(255, t, shift)) {
      int low = static_cast<int>(std::clamp<std::int64_t>(shift, 0, 255)), high = 255;
      while (low < high) {
        const int middle = (low + high) / 2;
        if (LandsOneHigher(middle, t, shift)) high = middle; else low = middle + 1;
      }
      from = low;
    }
    row[sum] = {static_cast<std::int16_t>(shift), static_cast<std::int16_t>(from)};
  }
  row[kSums - 1] = row[510];
  row_ready_[weight].store(true, std::memory_order_release);
}

namespace {

constexpr std::int64_t kChunk = 64;

bool AllBytesEqual(const std::uint8_t* bytes, std::int64_t count, std::uint8_t value) {
  for (std::int64_t i = 0; i < count; ++i)
    if (bytes[i] != value) return false;
  return true;
}

}  // namespace

void EdgeShading::ShadeRow(const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* down,
                           const std::uint8_t* weight, std::uint8_t* out, std::int64_t count) const {
  std::uint16_t sums[kChunk];
  for (std::int64_t i = 0; i < count; i += kChunk) {
    const std::int64_t n = std::min(kChunk, count - i);
    const std::uint8_t* w = weight + i;
    const std::uint8_t* s = middle + i;
    // Around the eyes only: most of a picture has weight 0 and is copied.
    if (AllBytesEqual(w, n, 0)) {
      std::memcpy(out + i, s, static_cast<std::size_t>(n));
      continue;
    }
    for (std::int64_t k = 0; k < n; ++k) {
      const int vertical = std::abs(down[i + k] - up[i + k]);
      const int horizontal = std::abs(s[k + 3] - s[k - 3]);
      sums[k] = static_cast<std::uint16_t>(vertical + horizontal);
    }
    if (AllBytesEqual(w, n, w[0])) {  // a whole-picture or flat part of the mask
      const Entry* row = RowFor(w[0]);
      for (std::int64_t k = 0; k < n; ++k) out[i + k] = Apply(row[sums[k]], s[k]);
    } else {
      for (std::int64_t k = 0; k < n; ++k) out[i + k] = Apply(RowFor(w[k])[sums[k]], s[k]);
    }
  }
}

void ShadeEdges(PixelImage& dst, float strength, const PixelImage& src, const PixelImage& weight) {
  const std::int32_t width = dst.Width(), height = dst.Height();
  if (src.Width() != width || src.Height() != height || weight.Width() != width || weight.Height() != height)
    throw std::invalid_argument("ShadeEdges: pictures of different sizes");
  if (width < 3 || height < 3) return;
  // Reading and writing the same picture would read shaded values back:
  // shade from a snapshot instead.
  PixelImage src_copy, weight_copy;
  const PixelImage* source = &src;
  const PixelImage* weights = &weight;
  if (&src == &dst) {
    src_copy.CopyFrom(src);
    source = &src_copy;
  }
  if (&weight == &dst) {
    weight_copy.CopyFrom(weight);
    weights = &weight_copy;
  }
  const EdgeShading shading(strength);
  const std::ptrdiff_t stride = dst.Stride();
  const std::uint8_t* s = source->Data();
  const std::uint8_t* w = weights->Data();
  std::uint8_t* d = dst.Data();
  ForEachRowBand(height - 2, width, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first + 1; y < end + 1; ++y) {
      const std::ptrdiff_t row = y * stride + 3;
      shading.ShadeRow(s + row - stride, s + row, s + row + stride, w + row, d + row, stride - 6);
    }
  });
}

}  // namespace quorvel
