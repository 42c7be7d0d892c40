// The gamma curve and the S-curve. Both are built value by value in
// extended precision (x86-64 long double, 64-bit mantissa) with the
// single-precision roundings of the S-curve, then applied through a table.

#include "imaging/tone_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {

// Each curve becomes a table of what it does to every byte value, so applying one to pixels costs
// a lookup per byte and no floating point. ToneCurves builds its gamma, contrast and composed
// tables once in its constructor; its two mapping methods only read them. All pixel work goes
// through MapBytes, which settles on one lookup routine for the processor at its first call.
// ApplyGamma and ApplySigmoid instead build a single table and run it in place over an image's
// rows in parallel bands.
static_assert(std::numeric_limits<long double>::digits == 64, "the curves need x86-64 extended precision");

namespace {

// 1/255 rounded to nearest in the extended format.
constexpr long double kR255 = 1.0L / 255.0L;

// The low eight bits of the value truncated toward zero. Values no integer
// can hold (only from arguments outside the curves' ranges, such as a
// negative exponent at 0) give 0, the low byte the x87 stores for them,
// instead of an undefined conversion.
std::uint8_t TruncatedLowByte(long double value) {
  // Negating the range test also sends NaN to 0, since every comparison with NaN is false.
  if (!(value > -0x1p63L && value < 0x1p63L)) return 0;
  // The mask wraps rather than clamps: 256.0 gives 0 and -1.5 gives 255.
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(value) & 0xFF);
}

void MapBytesPlain(const ByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

#if defined(__x86_64__)
// 64 lookups at a time: two 128-entry byte permutes, chosen by the top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapBytesVbmi(const ByteTable& table, const std::uint8_t* in,
                                                                         std::uint8_t* out, std::size_t count) {
  // Each permute uses the low seven index bits and ignores the top one. Byte 200 has low bits 72,
  // which is entry 8 of t3, so table[200]; its set top bit then picks high over low.
  const __m512i t0 = _mm512_loadu_si512(table.data());
  const __m512i t1 = _mm512_loadu_si512(table.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
  const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i index = _mm512_loadu_si512(in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
    _mm512_storeu_si512(out + i, _mm512_mask_mov_epi8(low, _mm512_movepi8_mask(index), high));
  }
  if (i < count) {
    // Here count - i is 1 to 63, so the shift is defined. The masked load and store touch no byte
    // past count.
    const __mmask64 tail = (std::uint64_t{1} << (count - i)) - 1;
    const __m512i index = _mm512_maskz_loadu_epi8(tail, in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
    _mm512_mask_storeu_epi8(out + i, tail, _mm512_mask_mov_epi8(low, _mm512_movepi8_mask(index), high));
  }
}

// 32 lookups at a time: sixteen 16-entry shuffles, each kept where the high
// nibble selects its slice of the table.
__attribute__((target("avx2"))) void MapBytesAvx2(const ByteTable& table, const std::uint8_t* in, std::uint8_t* out,
                                                  std::size_t count) {
  // The byte shuffle works within each 128-bit half separately, so every slice is copied into both
  // halves.
  __m256i slices[16];
  for (int k = 0; k < 16; ++k)
    slices[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * k)));
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i low = _mm256_and_si256(index, low_nibble);
    // There is no per-byte shift; the 16-bit one drags bits in from the neighbouring byte, and the
    // mask removes them.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(index, 4), low_nibble);
    __m256i result = _mm256_setzero_si256();
    for (int k = 0; k < 16; ++k) {
      // Exactly one k matches each byte, so OR-ing the masked shuffles merges them without
      // clashes. Byte 0x4A takes entry 10 of slice 4, which is table[74].
      const __m256i chosen = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(k)));
      result = _mm256_or_si256(result, _mm256_and_si256(chosen, _mm256_shuffle_epi8(slices[k], low)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  MapBytesPlain(table, in + i, out + i, count - i);
}
#endif

using MapBytesFunction = void (*)(const ByteTable&, const std::uint8_t*, std::uint8_t*, std::size_t);

// The lookup of that kind, or null where the processor lacks it.
MapBytesFunction LookupFunction(ByteLookup lookup) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (lookup == ByteLookup::kAvx512Vbmi)
    return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") ? MapBytesVbmi : nullptr;
  if (lookup == ByteLookup::kAvx2) return __builtin_cpu_supports("avx2") ? MapBytesAvx2 : nullptr;
#else
  if (lookup != ByteLookup::kPlain) return nullptr;
#endif
  return MapBytesPlain;
}

// Tries the widest lookup first, so the order of the list is the order of preference.
MapBytesFunction ChooseMapBytes() {
  for (ByteLookup lookup : {ByteLookup::kAvx512Vbmi, ByteLookup::kAvx2})
    if (MapBytesFunction function = LookupFunction(lookup)) return function;
  return MapBytesPlain;
}

// Maps whole strides, so any padding bytes at a row's end go through the table too. Bands cover
// separate rows and can therefore write in place at the same time.
void MapImage(PixelImage& image, const ByteTable& table) {
  if (image.Empty()) return;
  const std::size_t row_bytes = static_cast<std::size_t>(image.Stride());
  std::uint8_t* data = image.Data();
  ForEachRowBand(image.Height(), image.Width(), [&](std::int32_t first, std::int32_t end) {
    std::uint8_t* rows = data + row_bytes * static_cast<std::size_t>(first);
    MapBytes(table, rows, rows, row_bytes * static_cast<std::size_t>(end - first));
  });
}

}  // namespace

// The power is taken in double, the scaling in extended. With exponent 0.5, value 64 gives
// sqrt(64/255) * 255 = 127.75, stored as 127.
ByteTable GammaTable(float exponent) {
  ByteTable table{};
  for (int v = 0; v < 256; ++v) {
    const long double p = v * kR255;
    const long double q = static_cast<long double>(std::pow(static_cast<double>(p), static_cast<double>(exponent)));
    table[v] = TruncatedLowByte(q * 255);
  }
  return table;
}

// Shifts and scales a logistic curve so that its values at 0 and 255, s_lo and s_hi, land on 0 and
// 1. With width 1, value 64 has z = 2.49 and s1 = 0.0765, so f = 0.0708 and the entry is 18.
ByteTable SigmoidTable(float width) {
  // Written as a negation so that a NaN width is refused as well.
  if (!(width > 0)) throw std::invalid_argument("ApplySigmoid: the width must be greater than 0");
  const long double a = static_cast<long double>(width);
  const long double slope = 5 / a;  // the curve's value at 0 and 255 needs +-5/a
  const long double s_lo = 1 / (static_cast<long double>(std::exp(static_cast<double>(slope))) + 1.0L);
  const long double s_hi = 1 / (static_cast<long double>(std::exp(static_cast<double>(-slope))) + 1.0L);
  ByteTable table{};
  for (int v = 0; v < 256; ++v) {
    const float t = static_cast<float>(v * kR255);
    const long double z = (5 - 10 * static_cast<long double>(t)) / a;
    const float s1 = static_cast<float>(1 / (static_cast<long double>(std::exp(static_cast<double>(z))) + 1.0L));
    // The float casts are part of the result: the final step truncates, so a tiny difference near
    // a whole number can change the stored byte. At v = 0 rounding may leave n slightly below
    // zero, which still truncates to 0.
    const float n = static_cast<float>(static_cast<long double>(s1) - s_lo);
    const float f = static_cast<float>(static_cast<long double>(n) / (s_hi - s_lo));
    table[v] = TruncatedLowByte(static_cast<long double>(f) * 255);
  }
  return table;
}

ByteTable ComposeTables(const ByteTable& first, const ByteTable& second) {
  ByteTable table{};
  for (int v = 0; v < 256; ++v) table[v] = second[first[v]];
  return table;
}

void MapBytes(const ByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  // Initialised once even when several bands arrive here together, as the language guarantees for
  // local statics.
  static const MapBytesFunction map = ChooseMapBytes();
  map(table, in, out, count);
}

bool MapBytesWith(ByteLookup lookup, const ByteTable& table, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t count) {
  const MapBytesFunction function = LookupFunction(lookup);
  if (function) function(table, in, out, count);
  return function != nullptr;
}

// All three tables start as the identity, so the early return leaves both mapping methods copying
// their input.
ToneCurves::ToneCurves(const RenderParameters& parameters) {
  for (std::size_t v = 0; v < whole_.size(); ++v) whole_[v] = static_cast<std::uint8_t>(v);
  gamma_ = contrast_ = whole_;
  if (!parameters.tone_curves) return;  // left out: the identity
  gamma_ = GammaTable(parameters.gamma_exponent);
  contrast_ = SigmoidTable(parameters.curve_width);
  whole_ = ComposeTables(gamma_, contrast_);
}

void ToneCurves::MapWhole(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const {
  MapBytes(whole_, in, out, 3 * pixels);
}

// Blends each value with its gamma version before the contrast lookup, so that lookup cannot be
// folded into one table as in MapWhole. The blend lives in a separate buffer and a piece of out is
// written last, which lets out be in.
void ToneCurves::MapUnderSkin(const std::uint8_t* in, const std::uint8_t* skin, std::uint8_t* out,
                              std::size_t pixels) const {
  if (skin == nullptr) {
    MapBytes(contrast_, in, out, 3 * pixels);
    return;
  }
  // A piece at a time, so that the whitened values stay in the cache.
  constexpr std::size_t kPiece = 1024;
  std::uint8_t whitened[3 * kPiece];
  for (std::size_t first = 0; first < pixels; first += kPiece) {
    const std::size_t count = std::min(kPiece, pixels - first);
    const std::uint8_t* weight = skin + first;
    const std::uint8_t* from = in + 3 * first;
    std::uint8_t* to = out + 3 * first;
    // Weight 0 would blend back to the input value, so skipping the gamma step gives the same
    // bytes.
    if (std::all_of(weight, weight + count, [](std::uint8_t w) { return w == 0; })) {
      MapBytes(contrast_, from, to, 3 * count);
      continue;
    }
    MapBytes(gamma_, from, whitened, 3 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t w = weight[i];
      // Adding 127 rounds to nearest. With v = 100, whitened 140 and w = 128: (12700 + 17920 +
      // 127) / 255 = 120.
      for (std::size_t c = 3 * i; c < 3 * i + 3; ++c)
        whitened[c] = static_cast<std::uint8_t>((from[c] * (255 - w) + whitened[c] * w + 127) / 255);
    }
    MapBytes(contrast_, whitened, to, 3 * count);
  }
}

void ApplyGamma(PixelImage& image, float exponent) { MapImage(image, GammaTable(exponent)); }

// The table is built first, so a refused width throws before the image is touched.
void ApplySigmoid(PixelImage& image, float width) { MapImage(image, SigmoidTable(width)); }

}  // namespace quorvel
