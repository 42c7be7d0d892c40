// Writing BMP files: always uncompressed 24 bits, rows padded to 4 bytes.
// The file a picture was read from decides the rest: a core-header file is
// written back with the core header, a palette or RLE file keeps its colour
// table, and a 24-bit top-down file stays top-down.

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/bmp_codec.h"
#include "platform/platform_error.h"

namespace quorvel {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::int32_t kCoreMaxSide = 0xFFFF;  // the core header's 16-bit sizes

void PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  PutU16(at, value);
  PutU16(at + 2, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const PixelImage& image) {
  if (image.Empty()) return {};
  const FileFacts& facts = image.Facts();
  const std::int32_t width = image.Width();
  const std::int32_t height = image.Height();

  const bool core_header = facts.core_header && width <= kCoreMaxSide && height <= kCoreMaxSide;
  const bool top_down = facts.top_down && facts.bits_per_pixel == 24 && !core_header;
  const bool keeps_palette = !core_header && (facts.bits_per_pixel <= 8 || facts.run_length);
  const std::size_t palette_entries = keeps_palette ? std::min(facts.palette.size(), kMaxPaletteEntries) : 0;

  const std::size_t header_size = core_header ? kCoreHeaderSize : kInfoHeaderSize;
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
  const std::size_t stride = (row_bytes + 3) / 4 * 4;
  const std::size_t pixels_offset = kFileHeaderSize + header_size + 4 * palette_entries;
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(height);
  const std::size_t file_size = pixels_offset + pixel_bytes;
  // The pixel limit keeps every picture far below the format's 4 GB.
  if (file_size > std::numeric_limits<std::uint32_t>::max())
    throw PlatformError(messages::StreamWriteError());

  std::vector<std::uint8_t> bytes(file_size, 0);
  std::uint8_t* out = bytes.data();
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out + 2, static_cast<std::uint32_t>(file_size));
  PutU32(out + 10, static_cast<std::uint32_t>(pixels_offset));

  std::uint8_t* header = out + kFileHeaderSize;
  PutU32(header, static_cast<std::uint32_t>(header_size));
  if (core_header) {
    PutU16(header + 4, static_cast<std::uint32_t>(width));
    PutU16(header + 6, static_cast<std::uint32_t>(height));
    PutU16(header + 8, 1);    // planes
    PutU16(header + 10, 24);  // bits per pixel
  } else {
    PutU32(header + 4, static_cast<std::uint32_t>(width));
    PutU32(header + 8, static_cast<std::uint32_t>(top_down ? -height : height));
    PutU16(header + 12, 1);
    PutU16(header + 14, 24);
    // compression 0 (none), resolution 0 (unknown), important colours 0: all
    // already zero.
    PutU32(header + 20, static_cast<std::uint32_t>(pixel_bytes));
    PutU32(header + 32, static_cast<std::uint32_t>(palette_entries));
  }

  std::uint8_t* palette = header + header_size;
  for (std::size_t i = 0; i < palette_entries; ++i) {
    const ColorValue color = facts.palette[i];
    palette[4 * i + 0] = static_cast<std::uint8_t>(color >> 16);  // blue
    palette[4 * i + 1] = static_cast<std::uint8_t>(color >> 8);   // green
    palette[4 * i + 2] = static_cast<std::uint8_t>(color);        // red
  }

  std::uint8_t* rows = out + pixels_offset;
  for (std::int32_t i = 0; i < height; ++i) {
    const std::int32_t y = top_down ? i : height - 1 - i;
    std::memcpy(rows + static_cast<std::size_t>(i) * stride, image.Row(y), row_bytes);
  }
  return bytes;
}

}  // namespace quorvel
