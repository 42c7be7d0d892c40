// ShadeEdges: each interior channel becomes trunc(S - t), clamped to a byte,
// with t = ((M x s) x R255 x (dv + dh)) x R3 in extended precision, R255 and
// R3 being 1/255 and 1/3 rounded upward to the extended format.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "imaging/edge_shading.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {

static_assert(std::numeric_limits<long double>::digits == 64, "the shading needs x86-64 extended precision");

namespace {

// 1/255 and 1/3 rounded upward to 64-bit mantissas (for both, rounding to
// nearest happens to give the same value).
constexpr long double kR255Up = 0x8.080808080808081p-11L;
constexpr long double kR3Up = 0xA.AAAAAAAAAAAAAABp-5L;

// A shade t of more than this darkens every source byte to 0 (S - t < 0),
// of less than its negative lightens every one to 255 (S - t > 255).
constexpr int kSaturatingShift = 256;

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
bool LandsOneHigher(int source, long double t, std::int64_t shift) { return Floor(source - t) == source - shift + 1; }

}  // namespace

long double EdgeShade(std::uint8_t weight, int difference_sum, float strength) {
  long double a = static_cast<long double>(weight) * static_cast<long double>(strength);
  a = a * kR255Up;
  a = difference_sum * a;
  return a * kR3Up;
}

EdgeShading::EdgeShading(float strength)
    : strength_(strength), entries_(new Entry[256 * kSums]), byte_rows_(new ByteRow[256]) {
  if (!std::isfinite(strength)) throw std::invalid_argument("ShadeEdges: the strength must be a finite number");
}

void EdgeShading::BuildRow(std::uint8_t weight) const {
  const std::lock_guard<std::mutex> lock(build_mutex_);
  if (row_ready_[weight].load(std::memory_order_relaxed)) return;
  Entry* row = entries_.get() + weight * kSums;
  for (int sum = 0; sum <= 510; ++sum) {
    const long double t = EdgeShade(weight, sum, strength_);
    // Beyond a shift of 256 either way every source byte clamps to 0 or 255:
    // the entry saturates, whatever the strength.
    if (t > kSaturatingShift || t < -kSaturatingShift) {
      row[sum] = {static_cast<std::int16_t>(t > 0 ? kSaturatingShift : -kSaturatingShift), 256};
      continue;
    }
    const std::int64_t shift = Ceil(t);
    // For results of 1 and more, rounding of S - t grows coarser as S
    // grows, so the sources that land one higher are all those from some
    // byte on: find it by bisection. Below, the result clamps to 0 anyway.
    int from = 256;
    if (LandsOneHigher(255, t, shift)) {
      int low = static_cast<int>(std::clamp<std::int64_t>(shift, 0, 255)), high = 255;
      while (low < high) {
        const int middle = (low + high) / 2;
        if (LandsOneHigher(middle, t, shift))
          high = middle;
        else
          low = middle + 1;
      }
      from = low;
    }
    row[sum] = {static_cast<std::int16_t>(shift), static_cast<std::int16_t>(from)};
  }
  row[kSums - 1] = row[510];
  BuildByteRow(weight);
  row_ready_[weight].store(true, std::memory_order_release);
}

void EdgeShading::BuildByteRow(std::uint8_t weight) const {
  const Entry* row = entries_.get() + weight * kSums;
  ByteRow& bytes = byte_rows_[weight];
  const bool lighten = strength_ < 0;
  bytes.usable = true;
  for (int sum = 0; sum < kSums; ++sum) {
    int shift = row[sum].shift, from = row[sum].one_higher_from;
    if (from <= 0) {  // every source lands one higher: shift one less
      --shift;
      from = 256;
    }
    // Beyond a whole byte every source clamps to the same end.
    if (!lighten && shift > 255) shift = 255, from = 256;
    if (lighten && shift < -255) shift = -255, from = 256;
    // Darkening saturates below zero only where no source lands one higher
    // (from >= shift); lightening never goes below zero.
    if (lighten ? shift > 0 : (shift < 0 || (from < 256 && from < shift))) bytes.usable = false;
    bytes.magnitude[sum] = static_cast<std::uint8_t>(lighten ? -shift : shift);
    bytes.above[sum] = static_cast<std::uint8_t>(from - 1);
  }
}

namespace {

constexpr std::int64_t kChunk = 64;

bool AllBytesEqual(const std::uint8_t* bytes, std::int64_t count, std::uint8_t value) {
  const std::uint64_t repeated = value * 0x0101010101010101u;
  std::int64_t i = 0;
  std::uint64_t differ = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    differ |= word ^ repeated;
  }
  for (; i < count; ++i) differ |= bytes[i] ^ value;
  return differ == 0;
}

}  // namespace

#if defined(__x86_64__)
// GCC 12's AVX-512 headers trip -Wuninitialized on their own placeholders
// when the instructions are enabled per function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace {
// Sixteen bytes widened to 32-bit lanes.
#define QUORVEL_WIDEN(p) _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
}  // namespace

// One chunk of kChunk bytes, 16 channels at a time: the difference sums in
// 32-bit lanes, the table entries gathered by weight x kSums + sum, then
// source - shift (+1 from the entry's byte on), clamped to a byte.
__attribute__((target("avx512f,avx512bw"))) void EdgeShading::ShadeChunkAvx512(
    const Entry* table, const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* down,
    const std::uint8_t* weight, std::uint8_t* out) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i zero = _mm512_setzero_si512();
  for (int k = 0; k < kChunk; k += 16) {
    const __m512i source = QUORVEL_WIDEN(middle + k);
    const __m512i vertical = _mm512_abs_epi32(_mm512_sub_epi32(QUORVEL_WIDEN(down + k), QUORVEL_WIDEN(up + k)));
    const __m512i horizontal =
        _mm512_abs_epi32(_mm512_sub_epi32(QUORVEL_WIDEN(middle + k + 3), QUORVEL_WIDEN(middle + k - 3)));
    const __m512i index =
        _mm512_add_epi32(_mm512_slli_epi32(QUORVEL_WIDEN(weight + k), 9), _mm512_add_epi32(vertical, horizontal));
    const __m512i entry = _mm512_i32gather_epi32(index, table, 4);
    const __m512i shift = _mm512_srai_epi32(_mm512_slli_epi32(entry, 16), 16);
    const __m512i one_higher_from = _mm512_srai_epi32(entry, 16);
    __m512i value = _mm512_sub_epi32(source, shift);
    value = _mm512_mask_add_epi32(value, _mm512_cmpge_epi32_mask(source, one_higher_from), value, one);
    value = _mm512_max_epi32(value, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm512_cvtusepi32_epi8(value));
  }
}
#undef QUORVEL_WIDEN

namespace {
#define QUORVEL_BYTE_LANES __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline

// The bytes of a 512-entry table (eight vectors) at sums of low byte low,
// top_bit set from 128 on and carry set from 256 on.
QUORVEL_BYTE_LANES __m512i LookUpSum(const __m512i* table, __m512i low, __mmask64 top_bit, __mmask64 carry) {
  const __m512i below_256 = _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(table[0], low, table[1]), top_bit,
                                                 _mm512_permutex2var_epi8(table[2], low, table[3]));
  const __m512i from_256 = _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(table[4], low, table[5]), top_bit,
                                                _mm512_permutex2var_epi8(table[6], low, table[7]));
  return _mm512_mask_mov_epi8(below_256, carry, from_256);
}

QUORVEL_BYTE_LANES __m512i AbsoluteDifference(__m512i a, __m512i b) {
  return _mm512_or_si512(_mm512_subs_epu8(a, b), _mm512_subs_epu8(b, a));
}
#undef QUORVEL_BYTE_LANES
}  // namespace

// A stretch of count bytes (a multiple of 64) with one weight, 64 channels
// at a time in byte lanes. The difference sum (0..510) is its low byte plus
// a carry; the row's two bytes for it come from four 128-entry byte
// permutes, chosen by the low byte's top bit and the carry.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void EdgeShading::ShadeOneWeightVbmi(
    const ByteRow& row, bool lighten, const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* down,
    std::uint8_t* out, std::int64_t count) {
  __m512i magnitude[8], above[8];
  for (int q = 0; q < 8; ++q) {
    magnitude[q] = _mm512_load_si512(row.magnitude + 64 * q);
    above[q] = _mm512_load_si512(row.above + 64 * q);
  }
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i all_ones = _mm512_set1_epi8(-1);
  for (std::int64_t k = 0; k < count; k += 64) {
    const __m512i source = _mm512_loadu_si512(middle + k);
    const __m512i vertical = AbsoluteDifference(_mm512_loadu_si512(down + k), _mm512_loadu_si512(up + k));
    const __m512i horizontal =
        AbsoluteDifference(_mm512_loadu_si512(middle + k + 3), _mm512_loadu_si512(middle + k - 3));
    const __m512i low = _mm512_add_epi8(vertical, horizontal);
    const __mmask64 carry = _mm512_cmpgt_epu8_mask(vertical, _mm512_xor_si512(horizontal, all_ones));
    const __mmask64 top_bit = _mm512_movepi8_mask(low);
    const __m512i shift = LookUpSum(magnitude, low, top_bit, carry);
    const __mmask64 one_higher = _mm512_cmpgt_epu8_mask(source, LookUpSum(above, low, top_bit, carry));
    const __m512i value = lighten ? _mm512_adds_epu8(source, shift) : _mm512_subs_epu8(source, shift);
    _mm512_storeu_si512(out + k, _mm512_mask_adds_epu8(value, one_higher, value, one));
  }
}
#pragma GCC diagnostic pop
#endif

bool EdgeShading::HasAvx512Vbmi() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return HasAvx512() && __builtin_cpu_supports("avx512vbmi");
#else
  return false;
#endif
}

bool EdgeShading::HasAvx512() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}

void EdgeShading::ShadeRow(const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* down,
                           const std::uint8_t* weight, std::uint8_t* out, std::int64_t count) const {
  static const bool vector_chunks = HasAvx512();
  static const bool byte_lanes = HasAvx512Vbmi();
  static_assert(kSums == 1 << 9, "the vector index is weight << 9 + sum");
  std::int64_t i = 0;
  while (i < count) {
    // Around the eyes only: most of a picture has weight 0, where shading
    // copies the source; take such stretches whole.
    std::int64_t unweighted = 0;
    while (i + unweighted < count) {
      const std::int64_t n = std::min(kChunk, count - i - unweighted);
      if (!AllBytesEqual(weight + i + unweighted, n, 0)) break;
      unweighted += n;
    }
    if (unweighted > 0) {
      std::memcpy(out + i, middle + i, static_cast<std::size_t>(unweighted));
      i += unweighted;
      continue;
    }

#if defined(__x86_64__)
    // Whole chunks of one weight (all of a picture shaded whole) go through
    // the byte-lane kernel, the weight's bytes built once.
    if (byte_lanes) {
      std::int64_t same = 0;
      while (i + same + kChunk <= count && AllBytesEqual(weight + i + same, kChunk, weight[i])) same += kChunk;
      if (same > 0) {
        RowFor(weight[i]);
        const ByteRow& row = byte_rows_[weight[i]];
        if (row.usable) {
          ShadeOneWeightVbmi(row, strength_ < 0, up + i, middle + i, down + i, out + i, same);
          i += same;
          continue;
        }
      }
    }
#endif
    const std::int64_t n = std::min(kChunk, count - i);
    const std::uint8_t* w = weight + i;
    const std::uint8_t* s = middle + i;
    // Every weight of the chunk needs its table row.
    if (AllBytesEqual(w, n, w[0])) {
      RowFor(w[0]);
    } else {
      for (std::int64_t k = 0; k < n; ++k) RowFor(w[k]);
    }
#if defined(__x86_64__)
    if (vector_chunks && n == kChunk) {
      ShadeChunkAvx512(entries_.get(), up + i, s, down + i, w, out + i);
    } else
#endif
    {
      for (std::int64_t k = 0; k < n; ++k) {
        const int sum = std::abs(down[i + k] - up[i + k]) + std::abs(s[k + 3] - s[k - 3]);
        out[i + k] = Apply(entries_[w[k] * kSums + sum], s[k]);
      }
    }
    i += n;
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
