#pragma once
// Samples deeper than 8 bits (16-bit PNG and TIFF, 10- and 12-bit HEIF,
// BMP bit fields of any width) brought to the picture's 8 bits.

#include <cstdint>

namespace quorvel {

// A sample of 0..max as 0..255, rounded to the nearest:
// (value * 255 + max / 2) / max; for 16 bits (v * 255 + 32767) / 65535.
// In 64 bits, so a 32-bit BMP mask cannot overflow it.
constexpr std::uint8_t ReduceTo8Bits(std::uint64_t value, std::uint64_t max) {
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace quorvel
