#pragma once
// The tone curves as 256-entry tables. Channel values are bytes, so a curve
// is fully described by what it does to each of the 256 values; the tables
// are built with exactly the arithmetic of ApplyGamma and ApplySigmoid and
// then applied (or composed) by lookup.

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace quorvel
