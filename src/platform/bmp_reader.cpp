// Reading BMP files: the core (12-byte) and info (40 bytes or more) headers,
// 1, 4, 8, 16, 24 and 32 bits, uncompressed, bit fields and RLE4/RLE8.
//
// Every file has one outcome: a picture, or a PlatformError with the
// message the user sees. Nothing the header declares is trusted: sizes are
// checked against the pixel limit before anything is allocated, and pixel
// data that ends early simply leaves the rest of the picture black.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/bmp_codec.h"
#include "platform/platform_error.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// An info header this long carries the red, green and blue masks itself.
constexpr std::uint32_t kHeaderWithMasksSize = 52;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// What the headers say, after validation.
struct BmpLayout {
  bool core_header = false;
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, always positive
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::array<std::uint32_t, 3> masks{};  // red, green, blue (16 and 32 bits)
  std::uint64_t palette_start = 0;
  std::uint64_t palette_entries = 0;  // as declared; may exceed 256
  std::uint64_t palette_entry_size = 4;
  std::uint64_t pixels_start = 0;
};

bool IsSupportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool IsSupportedCompression(std::uint32_t compression, int bits) {
  switch (compression) {
    case kRgb: return true;
    case kRle8: return bits == 8;
    case kRle4: return bits == 4;
    case kBitFields: return bits == 16 || bits == 32;
    default: return false;  // JPEG, PNG, alpha bit fields, OS/2 Huffman and RLE24
  }
}

BmpLayout ReadLayout(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  const std::uint64_t size = bytes.size();
  if (size < kFileHeaderSize) throw PlatformError(messages::StreamReadError());
  if (bytes[0] != 'B' || bytes[1] != 'M') throw PlatformError(messages::InvalidBitmap());
  const std::uint32_t data_offset = ReadU32(bytes, 10);

  if (size < kFileHeaderSize + 4) throw PlatformError(messages::StreamReadError());
  const std::uint32_t header_size = ReadU32(bytes, kFileHeaderSize);
  if (header_size != kCoreHeaderSize && header_size < kInfoHeaderSize)
    throw PlatformError(messages::InvalidBitmap());
  if (size - kFileHeaderSize < header_size) throw PlatformError(messages::StreamReadError());

  BmpLayout layout;
  const std::uint64_t h = kFileHeaderSize;
  std::int64_t height = 0;
  int planes = 0;
  std::uint32_t colors_used = 0;
  if (header_size == kCoreHeaderSize) {
    layout.core_header = true;
    layout.width = ReadU16(bytes, h + 4);
    height = ReadU16(bytes, h + 6);
    planes = ReadU16(bytes, h + 8);
    layout.bits = ReadU16(bytes, h + 10);
    layout.palette_entry_size = 3;
  } else {
    layout.width = static_cast<std::int32_t>(ReadU32(bytes, h + 4));
    height = static_cast<std::int32_t>(ReadU32(bytes, h + 8));
    planes = ReadU16(bytes, h + 12);
    layout.bits = ReadU16(bytes, h + 14);
    layout.compression = ReadU32(bytes, h + 16);
    colors_used = ReadU32(bytes, h + 32);
  }

  if (planes != 1 || !IsSupportedDepth(layout.bits) ||
      !IsSupportedCompression(layout.compression, layout.bits) || layout.width <= 0 || height == 0)
    throw PlatformError(messages::InvalidBitmap());
  layout.top_down = height < 0;
  const bool run_length = layout.compression == kRle8 || layout.compression == kRle4;
  if (layout.top_down && run_length) throw PlatformError(messages::InvalidBitmap());
  height = layout.top_down ? -height : height;  // 64 bits: -INT32_MIN fits
  if (height > max_pixels / layout.width) throw PlatformError(messages::OutOfMemory());
  layout.height = static_cast<std::int32_t>(height);

  // Masks: inside a long header, or right after a 40-byte one.
  std::uint64_t after_masks = h + header_size;
  if (layout.compression == kBitFields) {
    std::uint64_t masks_at = h + kInfoHeaderSize;
    if (header_size < kHeaderWithMasksSize) {
      masks_at = after_masks;
      after_masks += 12;
      if (after_masks > size) throw PlatformError(messages::StreamReadError());
    }
    for (int c = 0; c < 3; ++c) layout.masks[c] = ReadU32(bytes, masks_at + 4 * c);
  } else if (layout.bits == 16) {
    layout.masks = {0x7C00, 0x03E0, 0x001F};
  } else if (layout.bits == 32) {
    layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  }

  layout.palette_start = after_masks;
  layout.palette_entries = colors_used != 0 ? colors_used : layout.bits <= 8 ? 1u << layout.bits : 0;
  const std::uint64_t palette_end =
      layout.palette_start + layout.palette_entries * layout.palette_entry_size;
  if (palette_end > size) throw PlatformError(messages::StreamReadError());

  // Honour the data offset when it leaves a gap (padding, a profile) before
  // the pixels; a zero, too small or too large offset is ignored.
  layout.pixels_start = data_offset >= palette_end && data_offset < size ? data_offset : palette_end;
  return layout;
}

// Blue, green, red bytes for each palette index; indices beyond the table
// stay black.
using PaletteBgr = std::array<std::array<std::uint8_t, 3>, 256>;

std::vector<ColorValue> ReadPalette(std::span<const std::uint8_t> bytes, const BmpLayout& layout) {
  const std::uint64_t used = std::min<std::uint64_t>(layout.palette_entries, 256);
  std::vector<ColorValue> palette(used);
  for (std::uint64_t i = 0; i < used; ++i) {
    const std::uint8_t* entry = &bytes[layout.palette_start + i * layout.palette_entry_size];
    palette[i] = ColorFromBgr(entry);
  }
  return palette;
}

PaletteBgr ToBgrTable(const std::vector<ColorValue>& palette) {
  PaletteBgr table{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    table[i] = {static_cast<std::uint8_t>(palette[i] >> 16), static_cast<std::uint8_t>(palette[i] >> 8),
                static_cast<std::uint8_t>(palette[i])};
  }
  return table;
}

// One channel of a 16- or 32-bit pixel, scaled to 0..255 by
// (v * 255 + max / 2) / max with max the largest value the mask can hold.
class ChannelScale {
 public:
  explicit ChannelScale(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {}

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max_ == 0) return 0;
    const std::uint64_t v = (pixel & mask_) >> shift_;
    if (max_ == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_;
  int shift_;
  std::uint64_t max_;
};

// Decodes one stored row of `available` bytes (fewer than a full row when
// the file ends early) into dst, a black row; pixels without data stay black.
void DecodeRow(const std::uint8_t* src, std::uint64_t available, const BmpLayout& layout,
               const PaletteBgr& palette, const std::array<ChannelScale, 3>& scales, std::uint8_t* dst) {
  const std::uint64_t width = static_cast<std::uint64_t>(layout.width);
  switch (layout.bits) {
    case 24: {
      const std::uint64_t n = std::min(width, available / 3);
      std::memcpy(dst, src, 3 * n);
      break;
    }
    case 32:
    case 16: {
      const std::uint64_t bytes_per_pixel = static_cast<std::uint64_t>(layout.bits / 8);
      const std::uint64_t n = std::min(width, available / bytes_per_pixel);
      for (std::uint64_t x = 0; x < n; ++x, src += bytes_per_pixel, dst += 3) {
        std::uint32_t pixel = std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8;
        if (bytes_per_pixel == 4) pixel |= std::uint32_t{src[2]} << 16 | std::uint32_t{src[3]} << 24;
        dst[0] = scales[2](pixel);
        dst[1] = scales[1](pixel);
        dst[2] = scales[0](pixel);
      }
      break;
    }
    default: {  // 1, 4 or 8 bits: palette indices, leftmost pixel in the high bits
      const int bits = layout.bits;
      const std::uint64_t n = std::min(width, available * 8 / static_cast<std::uint64_t>(bits));
      const unsigned index_mask = (1u << bits) - 1;
      for (std::uint64_t x = 0; x < n; ++x, dst += 3) {
        const std::uint64_t bit = x * static_cast<std::uint64_t>(bits);
        const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & index_mask;
        std::memcpy(dst, palette[index].data(), 3);
      }
      break;
    }
  }
}

void DecodeUncompressed(std::span<const std::uint8_t> bytes, const BmpLayout& layout,
                        const PaletteBgr& palette, PixelImage& image) {
  const std::array<ChannelScale, 3> scales{ChannelScale(layout.masks[0]), ChannelScale(layout.masks[1]),
                                           ChannelScale(layout.masks[2])};
  const std::uint64_t stride = (static_cast<std::uint64_t>(layout.width) * layout.bits + 31) / 32 * 4;
  for (std::int32_t i = 0; i < layout.height; ++i) {
    const std::uint64_t start = layout.pixels_start + static_cast<std::uint64_t>(i) * stride;
    if (start >= bytes.size()) break;  // the rest of the rows stay black
    const std::uint64_t available = std::min<std::uint64_t>(stride, bytes.size() - start);
    const std::int32_t y = layout.top_down ? i : layout.height - 1 - i;
    DecodeRow(&bytes[start], available, layout, palette, scales, image.Row(y));
  }
}

// RLE8 and RLE4: runs, absolute runs, end of line, end of picture and
// delta. Runs that overrun their row are cut at its end; pixels the data
// never reaches stay black. Rows are stored bottom first.
void DecodeRunLength(std::span<const std::uint8_t> bytes, const BmpLayout& layout, const PaletteBgr& palette,
                     PixelImage& image) {
  const bool four_bits = layout.compression == kRle4;
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  std::int64_t x = 0;
  std::int64_t y = 0;  // counted from the bottom
  std::uint64_t at = layout.pixels_start;
  const std::uint64_t end = bytes.size();

  auto put = [&](unsigned index) {
    if (x < width && y < height) {
      std::uint8_t* row = image.Row(static_cast<std::int32_t>(height - 1 - y));
      std::memcpy(row + 3 * x, palette[index].data(), 3);
    }
    ++x;
  };

  while (y < height && end - at >= 2) {
    const unsigned count = bytes[at];
    const unsigned value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      // Cut at the row's end: at most width - x pixels matter.
      const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(width - x, 0));
      for (std::int64_t i = 0; i < n; ++i) put(four_bits ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      x += count - n;
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      if (end - at < 2) break;
      x += bytes[at];
      y += bytes[at + 1];
      at += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      const std::uint64_t data_bytes = four_bits ? (value + 1) / 2 : value;
      const std::uint64_t padded = (data_bytes + 1) / 2 * 2;
      const std::uint64_t present = std::min<std::uint64_t>(data_bytes, end - at);
      const std::uint64_t pixels = four_bits ? std::min<std::uint64_t>(value, present * 2) : present;
      const std::int64_t run_end = x + value;
      for (std::uint64_t i = 0; i < pixels && x < width; ++i) {
        const unsigned byte = bytes[at + (four_bits ? i / 2 : i)];
        put(four_bits ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
      x = run_end;
      if (end - at < padded) break;  // the data ends inside the run
      at += padded;
    }
  }
}

}  // namespace

PixelImage DecodeBmp(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  PixelImage image;
  if (bytes.empty()) return image;
  const BmpLayout layout = ReadLayout(bytes, max_pixels);

  FileFacts facts;
  facts.bits_per_pixel = layout.bits;
  facts.core_header = layout.core_header;
  facts.top_down = layout.top_down;
  facts.run_length = layout.compression == kRle8 || layout.compression == kRle4;
  if (layout.bits <= 8) facts.palette = ReadPalette(bytes, layout);
  const PaletteBgr palette = ToBgrTable(facts.palette);

  image.SetSize(layout.width, layout.height);  // black
  if (facts.run_length) {
    DecodeRunLength(bytes, layout, palette, image);
  } else {
    DecodeUncompressed(bytes, layout, palette, image);
  }
  image.SetFacts(std::move(facts));
  image.SetBitsPerPixel(layout.bits);
  return image;
}

}  // namespace quorvel
