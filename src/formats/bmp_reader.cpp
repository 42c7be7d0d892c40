// Reading BMP files: the core (12-byte) and info (40 bytes or more) headers,
// 1, 4, 8, 16, 24 and 32 bits, uncompressed, bit fields and RLE4/RLE8.
//
// Every file has one outcome: a picture, or a PlatformError with the
// message the user sees. Nothing the header declares is trusted: sizes are
// checked against the pixel limit before anything is allocated, and pixel
// data that ends early simply leaves the rest of the picture black.
//
// Only the bytes the picture needs are read: the headers, the colour table
// and the rows, 24-bit rows straight into the picture's memory, other
// depths through a bounded buffer; whatever follows in the file is never
// touched.

#include <algorithm>
#include <array>
#include <functional>
#include <bit>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/decode_budget.h"
#include "formats/picture_rows.h"
#include "formats/sample_bits.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// An info header this long carries the red, green and blue masks itself.
constexpr std::uint32_t kHeaderWithMasksSize = 52;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// The headers' fields the reader uses all lie in the first bytes: the file
// header, 40 bytes of the info header and the masks, which sit inside a
// longer header or right after one of 40 to 51 bytes.
constexpr std::size_t kHeadSize = kFileHeaderSize + 64;

// Rows of other depths than 24 bits, and narrow 24-bit rows, pass through a buffer of this size.
constexpr std::uint64_t kBufferBytes = std::uint64_t{1} << 20;
// 24-bit rows read in one call (two pieces each: pixels and padding).
constexpr std::int32_t kRowsPerRead = 512;
// Run-length data is read in chunks of this size.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

// Where the reader takes a file's bytes from: the file itself, or the whole
// file in memory.
class ByteSource {
 public:
  explicit ByteSource(std::uint64_t size) : size_(size) {}
  virtual ~ByteSource() = default;

  std::uint64_t Size() const { return size_; }

  // Fills the pieces in turn from offset on; returns the bytes read, fewer
  // than asked only at the end of the data.
  std::uint64_t ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
    return offset < size_ ? Read(offset, pieces) : 0;
  }
  std::uint64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const std::span<std::uint8_t> pieces[] = {bytes};
    return ReadAt(offset, pieces);
  }

 private:
  virtual std::uint64_t Read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) = 0;

  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : ByteSource(bytes.size()), bytes_(bytes) {}

 private:
  std::uint64_t Read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) override {
    std::uint64_t at = offset;
    for (const std::span<std::uint8_t> piece : pieces) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes_.size() - at));
      std::memcpy(piece.data(), bytes_.data() + at, n);
      at += n;
      if (n < piece.size()) break;
    }
    return at - offset;
  }

  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : ByteSource(file.Size()), file_(file) {}

 private:
  std::uint64_t Read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) override {
    return file_.ReadAt(offset, pieces);
  }

  InputFile& file_;
};

// Clears what a read did not reach, and a pixel of `pixel_bytes` bytes it
// reached only in part: past the end of the data, the picture is black.
void ClearUnread(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t read, std::size_t pixel_bytes) {
  for (const std::span<std::uint8_t> piece : pieces) {
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(read, piece.size()));
    const std::size_t kept = got / pixel_bytes * pixel_bytes;
    std::memset(piece.data() + kept, 0, piece.size() - kept);
    read -= got;
  }
}

std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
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
  std::uint64_t file_size = 0;

  // Bytes of one stored row, padded to 4 bytes.
  std::uint64_t Stride() const {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
  }
  // The picture row that stored row i holds.
  std::int32_t PictureRow(std::int32_t i) const { return top_down ? i : height - 1 - i; }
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

BmpLayout ReadLayout(ByteSource& source, std::int64_t max_pixels) {
  std::array<std::uint8_t, kHeadSize> head{};
  const std::uint64_t got = source.ReadAt(0, head);
  // A file that came up short while reading is as long as what was read.
  const std::uint64_t size = got < head.size() ? got : source.Size();
  const std::span<const std::uint8_t> bytes(head);
  if (size < kFileHeaderSize) throw PlatformError(ErrorKind::kStreamReadError);
  if (bytes[0] != 'B' || bytes[1] != 'M') throw PlatformError(ErrorKind::kInvalidBitmap);
  const std::uint32_t data_offset = ReadU32(bytes, 10);

  if (size < kFileHeaderSize + 4) throw PlatformError(ErrorKind::kStreamReadError);
  const std::uint32_t header_size = ReadU32(bytes, kFileHeaderSize);
  if (header_size != kCoreHeaderSize && header_size < kInfoHeaderSize) throw PlatformError(ErrorKind::kInvalidBitmap);
  if (size - kFileHeaderSize < header_size) throw PlatformError(ErrorKind::kStreamReadError);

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

  if (planes != 1 || !IsSupportedDepth(layout.bits) || !IsSupportedCompression(layout.compression, layout.bits) ||
      layout.width <= 0 || height == 0)
    throw PlatformError(ErrorKind::kInvalidBitmap);
  layout.top_down = height < 0;
  const bool run_length = layout.compression == kRle8 || layout.compression == kRle4;
  if (layout.top_down && run_length) throw PlatformError(ErrorKind::kInvalidBitmap);
  height = layout.top_down ? -height : height;  // 64 bits: -INT32_MIN fits
  CheckDeclaredPixels("BMP", layout.width, height, source.Size(), kBmpPixelsPerByte, max_pixels);
  layout.height = static_cast<std::int32_t>(height);

  // Masks: inside a long header, or right after a 40-byte one.
  std::uint64_t after_masks = h + header_size;
  if (layout.compression == kBitFields) {
    std::uint64_t masks_at = h + kInfoHeaderSize;
    if (header_size < kHeaderWithMasksSize) {
      masks_at = after_masks;
      after_masks += 12;
      if (after_masks > size) throw PlatformError(ErrorKind::kStreamReadError);
    }
    for (int c = 0; c < 3; ++c) layout.masks[c] = ReadU32(bytes, masks_at + 4 * c);
  } else if (layout.bits == 16) {
    layout.masks = {0x7C00, 0x03E0, 0x001F};
  } else if (layout.bits == 32) {
    layout.masks = {0xFF0000, 0x00FF00, 0x0000FF};
  }

  layout.palette_start = after_masks;
  layout.palette_entries = colors_used != 0 ? colors_used : layout.bits <= 8 ? 1u << layout.bits : 0;
  const std::uint64_t palette_end = layout.palette_start + layout.palette_entries * layout.palette_entry_size;
  if (palette_end > size) throw PlatformError(ErrorKind::kStreamReadError);

  // Honour the data offset when it leaves a gap (padding, a profile) before
  // the pixels; a zero, too small or too large offset is ignored.
  layout.pixels_start = data_offset >= palette_end && data_offset < size ? data_offset : palette_end;
  layout.file_size = size;
  return layout;
}

// Blue, green, red bytes for each palette index; indices beyond the table
// stay black.
using PaletteBgr = std::array<std::array<std::uint8_t, 3>, 256>;

std::vector<ColorValue> ReadPalette(ByteSource& source, const BmpLayout& layout) {
  const std::uint64_t used = std::min<std::uint64_t>(layout.palette_entries, 256);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(used * layout.palette_entry_size));
  // The headers said the table is there: the file shrank while we read it.
  if (source.ReadAt(layout.palette_start, bytes) != bytes.size()) throw PlatformError(ErrorKind::kStreamReadError);
  std::vector<ColorValue> palette(used);
  for (std::uint64_t i = 0; i < used; ++i) palette[i] = ColorFromBgr(&bytes[i * layout.palette_entry_size]);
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

// One channel of a 16- or 32-bit pixel, scaled to 0..255 (ReduceTo8Bits)
// from 0..max, the largest value the mask can hold.
class ChannelScale {
 public:
  explicit ChannelScale(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {}

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max_ == 0) return 0;
    const std::uint64_t v = (pixel & mask_) >> shift_;
    if (max_ == 255) return static_cast<std::uint8_t>(v);
    return ReduceTo8Bits(v, max_);
  }

 private:
  std::uint32_t mask_;
  int shift_;
  std::uint64_t max_;
};

// Decodes `pixels` stored pixels from `available` bytes (fewer than they
// need when the file ends early) into dst; pixels without data are black.
// src starts on a whole byte: at a row's start, or a multiple of 8 pixels
// into it.
void DecodePixels(const std::uint8_t* src, std::uint64_t available, std::uint64_t pixels, const BmpLayout& layout,
                  const PaletteBgr& palette, const std::array<ChannelScale, 3>& scales, std::uint8_t* dst) {
  std::uint64_t n = 0;  // pixels decoded
  switch (layout.bits) {
    case 24: {
      n = std::min(pixels, available / 3);
      std::memcpy(dst, src, 3 * n);
      break;
    }
    case 32:
    case 16: {
      const std::uint64_t bytes_per_pixel = static_cast<std::uint64_t>(layout.bits / 8);
      n = std::min(pixels, available / bytes_per_pixel);
      std::uint8_t* out = dst;
      for (std::uint64_t x = 0; x < n; ++x, src += bytes_per_pixel, out += 3) {
        std::uint32_t pixel = std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8;
        if (bytes_per_pixel == 4) pixel |= std::uint32_t{src[2]} << 16 | std::uint32_t{src[3]} << 24;
        out[0] = scales[2](pixel);
        out[1] = scales[1](pixel);
        out[2] = scales[0](pixel);
      }
      break;
    }
    default: {  // 1, 4 or 8 bits: palette indices, leftmost pixel in the high bits
      const int bits = layout.bits;
      n = std::min(pixels, available * 8 / static_cast<std::uint64_t>(bits));
      const unsigned index_mask = (1u << bits) - 1;
      std::uint8_t* out = dst;
      for (std::uint64_t x = 0; x < n; ++x, out += 3) {
        const std::uint64_t bit = x * static_cast<std::uint64_t>(bits);
        const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & index_mask;
        std::memcpy(out, palette[index].data(), 3);
      }
      break;
    }
  }
  std::memset(dst + 3 * n, 0, 3 * (pixels - n));
}

// 24-bit rows narrower than this go through the buffer of the other depths:
// scattered straight into the picture, a picture one pixel wide would be two
// pieces of a few bytes a row for the kernel to copy one by one (8 s for 16
// million rows).
constexpr std::uint64_t kScatteredRowBytes = 1024;

// Where stored row i goes: 3 x width bytes.
using RowTarget = std::function<std::uint8_t*(std::int32_t stored_row)>;

// 24-bit rows are the picture's own layout: each block of rows is read in
// one call straight into the picture's rows, the padding into a dummy.
// Reads stored rows first .. end - 1.
void ReadTwentyFourBitRows(ByteSource& source, const BmpLayout& layout, std::int32_t first_row, std::int32_t end_row,
                           const RowTarget& target) {
  const std::uint64_t stride = layout.Stride();
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(layout.width);
  std::array<std::uint8_t, 3> padding{};
  const std::span<std::uint8_t> padding_piece(padding.data(), static_cast<std::size_t>(stride - row_bytes));
  std::vector<std::span<std::uint8_t>> pieces;
  pieces.reserve(2 * kRowsPerRead);
  for (std::int32_t first = first_row; first < end_row; first += kRowsPerRead) {
    const std::int32_t end = std::min(end_row - first, kRowsPerRead) + first;
    pieces.clear();
    for (std::int32_t i = first; i < end; ++i) {
      pieces.emplace_back(target(i), row_bytes);
      if (!padding_piece.empty()) pieces.push_back(padding_piece);
    }
    const std::uint64_t offset = layout.pixels_start + static_cast<std::uint64_t>(first) * stride;
    ClearUnread(pieces, source.ReadAt(offset, pieces), 3);
  }
}

// Other depths (and narrow 24-bit rows) pass through a bounded buffer: a block of whole rows at a
// time, or a stretch of one row when a row is longer than the buffer.
// Reads stored rows first .. end - 1.
void ReadConvertedRows(ByteSource& source, const BmpLayout& layout, const PaletteBgr& palette, std::int32_t first_row,
                       std::int32_t end_row, const RowTarget& target) {
  const std::array<ChannelScale, 3> scales{ChannelScale(layout.masks[0]), ChannelScale(layout.masks[1]),
                                           ChannelScale(layout.masks[2])};
  const std::uint64_t stride = layout.Stride();
  const std::uint64_t width = static_cast<std::uint64_t>(layout.width);
  const std::uint64_t bits = static_cast<std::uint64_t>(layout.bits);
  if (stride <= kBufferBytes) {
    const std::int32_t rows_per_read = static_cast<std::int32_t>(
        std::min<std::uint64_t>(kBufferBytes / stride, static_cast<std::uint64_t>(end_row - first_row)));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows_per_read));
    for (std::int32_t first = first_row; first < end_row; first += rows_per_read) {
      const std::int32_t end = std::min(end_row - first, rows_per_read) + first;
      const std::size_t wanted = static_cast<std::size_t>(stride) * static_cast<std::size_t>(end - first);
      const std::uint64_t got = source.ReadAt(layout.pixels_start + static_cast<std::uint64_t>(first) * stride,
                                              std::span<std::uint8_t>(buffer.data(), wanted));
      for (std::int32_t i = first; i < end; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(i - first) * stride;
        const std::uint64_t available = got > at ? std::min(stride, got - at) : 0;
        DecodePixels(buffer.data() + at, available, width, layout, palette, scales, target(i));
      }
    }
    return;
  }
  // A multiple of 8 pixels, so that every stretch starts on a whole byte.
  const std::uint64_t stretch_pixels = kBufferBytes * 8 / bits;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kBufferBytes));
  for (std::int32_t i = first_row; i < end_row; ++i) {
    std::uint8_t* row = target(i);
    for (std::uint64_t x = 0; x < width; x += stretch_pixels) {
      const std::uint64_t pixels = std::min(stretch_pixels, width - x);
      const std::uint64_t offset = layout.pixels_start + static_cast<std::uint64_t>(i) * stride + x * bits / 8;
      const std::uint64_t got = source.ReadAt(
          offset, std::span<std::uint8_t>(buffer.data(), static_cast<std::size_t>((pixels * bits + 7) / 8)));
      DecodePixels(buffer.data(), got, pixels, layout, palette, scales, row + 3 * x);
    }
  }
}

// The bytes of a source from some offset on, read a chunk at a time as a
// decoder moves forward through them.
class ChunkedBytes {
 public:
  explicit ChunkedBytes(ByteSource& source) : source_(source), chunk_(kChunkBytes) {}

  // The byte at `at`, which lies before the end of the source.
  std::uint8_t operator[](std::uint64_t at) {
    if (at < chunk_start_ || at - chunk_start_ >= chunk_length_) Load(at);
    return chunk_[static_cast<std::size_t>(at - chunk_start_)];
  }

 private:
  void Load(std::uint64_t at) {
    chunk_start_ = at;
    chunk_length_ = std::min<std::uint64_t>(chunk_.size(), source_.Size() - at);
    const std::span<std::uint8_t> wanted(chunk_.data(), static_cast<std::size_t>(chunk_length_));
    const std::span<std::uint8_t> pieces[] = {wanted};
    ClearUnread(pieces, source_.ReadAt(at, wanted), 1);  // a file that shrank reads as zeros
  }

  ByteSource& source_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t chunk_start_ = 0;
  std::uint64_t chunk_length_ = 0;
};

// RLE8 and RLE4: runs, absolute runs, end of line, end of picture and
// delta. Runs that overrun their row are cut at its end; pixels the data
// never reaches stay black. Rows are stored bottom first. Returns false when
// the data ends before the picture does (no end-of-picture mark, and not
// past the last pixel of the top row).
bool DecodeRunLength(ByteSource& source, const BmpLayout& layout, const PaletteBgr& palette, PixelImage& image) {
  const bool four_bits = layout.compression == kRle4;
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  std::int64_t x = 0;
  std::int64_t y = 0;  // counted from the bottom
  ChunkedBytes bytes(source);
  std::uint64_t at = layout.pixels_start;
  const std::uint64_t end = layout.file_size;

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
      return true;
    } else if (value == 2) {  // delta
      if (end - at < 2) return false;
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
      if (end - at < padded) return false;  // the data ends inside the run
      at += padded;
    }
  }
  return y >= height || (y == height - 1 && x >= width);
}

// Whether the rows of an uncompressed file reach past its end.
bool RowsEndPastFile(const BmpLayout& layout) {
  const std::uint64_t last_row_bytes =
      (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bits) + 7) / 8;
  const std::uint64_t rows_end =
      layout.pixels_start + layout.Stride() * static_cast<std::uint64_t>(layout.height - 1) + last_row_bytes;
  return rows_end > layout.file_size;
}

// Stored rows first .. end - 1 of an uncompressed file.
void ReadUncompressedRows(ByteSource& source, const BmpLayout& layout, const PaletteBgr& palette, std::int32_t first,
                          std::int32_t end, const RowTarget& target) {
  if (layout.bits == 24 && layout.Stride() >= kScatteredRowBytes)
    ReadTwentyFourBitRows(source, layout, first, end, target);
  else
    ReadConvertedRows(source, layout, palette, first, end, target);
}

// What the headers say of the file.
FileFacts FactsOf(ByteSource& source, const BmpLayout& layout) {
  FileFacts facts;
  facts.bits_per_pixel = layout.bits;
  facts.core_header = layout.core_header;
  facts.top_down = layout.top_down;
  facts.run_length = layout.compression == kRle8 || layout.compression == kRle4;
  if (layout.bits <= 8) facts.palette = ReadPalette(source, layout);
  return facts;
}

// Reads a BMP file from source into a new picture.
PixelImage ReadBmp(ByteSource& source, std::int64_t max_pixels) {
  PixelImage image;
  if (source.Size() == 0) return image;
  const BmpLayout layout = ReadLayout(source, max_pixels);
  FileFacts facts = FactsOf(source, layout);
  const PaletteBgr palette = ToBgrTable(facts.palette);

  if (facts.run_length) {
    image.SetSize(layout.width, layout.height);  // black where the runs never reach
    facts.ended_early = !DecodeRunLength(source, layout, palette, image);
  } else {
    image.SetSizeForOverwrite(layout.width, layout.height);
    ReadUncompressedRows(source, layout, palette, 0, layout.height,
                         [&](std::int32_t i) { return image.Row(layout.PictureRow(i)); });
    facts.ended_early = RowsEndPastFile(layout);
  }
  image.SetFacts(std::move(facts));
  image.SetBitsPerPixel(layout.bits);
  return image;
}

}  // namespace

PixelImage DecodeBmp(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  MemorySource source(bytes);
  return ReadBmp(source, max_pixels);
}

PixelImage ReadBmpFile(InputFile& file, std::int64_t max_pixels) {
  FileSource source(file);
  return ReadBmp(source, max_pixels);
}

namespace {

// The rows of an uncompressed file, read from it band by band.
class BmpRowReader final : public PictureRowReader {
 public:
  BmpRowReader(std::unique_ptr<InputFile> file, const BmpLayout& layout)
      : file_(std::move(file)), source_(*file_), layout_(layout) {
    width_ = layout.width;
    height_ = layout.height;
    facts_ = FactsOf(source_, layout);
    facts_.ended_early = RowsEndPastFile(layout);
    palette_ = ToBgrTable(facts_.palette);
    metadata_.lossless = true;
  }

  bool AnyOrder() const override { return true; }

  void ReadRows(std::int32_t first, std::int32_t count, std::uint8_t* out) override {
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width_);
    // The stored rows holding picture rows first .. first + count - 1.
    const std::int32_t stored_first = layout_.top_down ? first : height_ - first - count;
    ReadUncompressedRows(source_, layout_, palette_, stored_first, stored_first + count, [&](std::int32_t i) {
      return out + static_cast<std::size_t>(layout_.PictureRow(i) - first) * row_bytes;
    });
  }

 private:
  std::unique_ptr<InputFile> file_;
  FileSource source_;
  BmpLayout layout_;
  PaletteBgr palette_{};
};

}  // namespace

std::unique_ptr<PictureRowReader> OpenBmpRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels) {
  FileSource source(*file);
  if (source.Size() == 0) return nullptr;
  const BmpLayout layout = ReadLayout(source, max_pixels);
  if (layout.compression == kRle8 || layout.compression == kRle4) return nullptr;
  return std::make_unique<BmpRowReader>(std::move(file), layout);
}

PixelImage ReadBmpFile(const std::string& file_name, std::int64_t max_pixels) {
  InputFile file(file_name);
  return ReadBmpFile(file, max_pixels);
}

}  // namespace quorvel
