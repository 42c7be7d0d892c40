#pragma once
// The edge shading of one strength as a table. For a given strength the new
// value of a channel depends only on its weight byte, the sum of its two
// differences (0 to 510) and its source byte; the table holds, for every
// (weight, sum), the whole-number shift that the extended arithmetic gives,
// including the source bytes at which rounding lands it one higher. A
// weight's row of the table is built the first time a pixel needs it: most
// pictures use few weights.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel {

class EdgeShading {
 public:
  explicit EdgeShading(float strength);

  // The shaded value of one channel, exactly as the extended arithmetic gives it.
  std::uint8_t Shade(std::uint8_t weight, int difference_sum, std::uint8_t source) const {
    return Apply(RowFor(weight)[difference_sum], source);
  }

  // Shades count bytes (whole interior pixels) of one row: up, middle and
  // down are the source rows around it, each pointing at the first byte
  // shaded; middle[-3] and middle[count + 2] must be readable. Safe to call
  // from several threads at once.
  void ShadeRow(const std::uint8_t* up, const std::uint8_t* middle, const std::uint8_t* down,
                const std::uint8_t* weight, std::uint8_t* out, std::int64_t count) const;

  static constexpr int kSums = 512;  // difference sums 0..510, padded

 private:
  struct Entry {
    std::int16_t shift;            // ceil(t): the value is source - shift ...
    std::int16_t one_higher_from;  // ... plus one for source bytes from here (256: never)
  };
  // The vector chunks gather an entry as one 32-bit lane: shift in its low
  // half, one_higher_from in its high half.
  static_assert(sizeof(Entry) == 4, "an entry is gathered as one 32-bit lane");
  static_assert(offsetof(Entry, shift) == 0 && offsetof(Entry, one_higher_from) == 2,
                "the gathers take shift from the low half of the lane");

  static std::uint8_t Apply(Entry entry, int source) {
    const int value = source - entry.shift + (source >= entry.one_higher_from ? 1 : 0);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }

  const Entry* RowFor(std::uint8_t weight) const {
    if (!row_ready_[weight].load(std::memory_order_acquire)) BuildRow(weight);
    return entries_.get() + weight * kSums;
  }
  void BuildRow(std::uint8_t weight) const;

  // A weight's row again, as two bytes a sum for the byte-lane kernel of a
  // stretch with one weight: the value is source - magnitude (or + when
  // lightening), saturated, plus one, saturated, where source > above.
  struct ByteRow {
    alignas(64) std::uint8_t magnitude[kSums];
    alignas(64) std::uint8_t above[kSums];
    bool usable;  // every entry of the row fits this form
  };
  void BuildByteRow(std::uint8_t weight) const;

  static bool HasAvx512();
  static bool HasAvx512Vbmi();
  static void ShadeOneWeightVbmi(const ByteRow& row, bool lighten, const std::uint8_t* up, const std::uint8_t* middle,
                                 const std::uint8_t* down, std::uint8_t* out, std::int64_t count);
  static void ShadeChunkAvx512(const Entry* table, const std::uint8_t* up, const std::uint8_t* middle,
                               const std::uint8_t* down, const std::uint8_t* weight, std::uint8_t* out);

  float strength_;
  std::unique_ptr<Entry[]> entries_;
  std::unique_ptr<ByteRow[]> byte_rows_;
  mutable std::array<std::atomic<bool>, 256> row_ready_{};
  mutable std::mutex build_mutex_;
};

// The shade t of one channel in extended precision: weight x strength x
// R255, times the difference sum, times R3, both reciprocals rounded upward.
long double EdgeShade(std::uint8_t weight, int difference_sum, float strength);

}  // namespace quorvel
