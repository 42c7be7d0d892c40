#pragma once
// The tone curves as 256-entry tables. Channel values are bytes, so a curve
// is fully described by what it does to each of the 256 values; the tables
// are built with exactly the arithmetic of ApplyGamma and ApplySigmoid and
// then applied (or composed) by lookup.

#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/adjustment_parameters.h"

namespace quorvel {

using ByteTable = std::array<std::uint8_t, 256>;

// v -> trunc(pow(double(v * R255), exponent) * 255), R255 = 1/255 in extended.
ByteTable GammaTable(float exponent);

// v -> trunc(f * 255), f the normalised logistic curve of the given width
// with its single-precision roundings (see ApplySigmoid).
ByteTable SigmoidTable(float width);

// first, then second: the table of v -> second[first[v]].
ByteTable ComposeTables(const ByteTable& first, const ByteTable& second);

// out[i] = table[in[i]] for count bytes; in and out may be the same. Uses
// the widest byte lookup the processor offers.
void MapBytes(const ByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t count);

// The lookups MapBytes chooses among, for checking each one where the
// processor has it: false (and nothing written) where it does not.
enum class ByteLookup { kPlain, kAvx2, kAvx512Vbmi };
bool MapBytesWith(ByteLookup lookup, const ByteTable& table, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t count);

// The tone curves of a rendering, whitening the whole picture or only the
// skin. Over the whole picture they are the gamma curve then the S-curve
// composed. Under a skin
// weight w (0..255) each value v is first blended with its gamma curve's
// g: (v (255 - w) + g w + 127) / 255, whole numbers (w 0: v as it was,
// 255: g), then put through the S-curve: the contrast stays the same over
// the whole picture.
class ToneCurves {
 public:
  explicit ToneCurves(const RenderParameters& parameters);

  // pixels pixels (three bytes each) of in through the curves into out
  // (which may be in): over the whole picture.
  void MapWhole(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) const;
  // The same under skin, one weight a pixel; null is weight 0 throughout.
  void MapUnderSkin(const std::uint8_t* in, const std::uint8_t* skin, std::uint8_t* out, std::size_t pixels) const;

 private:
  ByteTable whole_;  // gamma, then S-curve
  ByteTable gamma_;
  ByteTable contrast_;  // the S-curve alone
};

}  // namespace quorvel
