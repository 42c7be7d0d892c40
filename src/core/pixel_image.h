#pragma once
// The pixel image every picture of the program is held in.
//
// Pixels are stored as 24-bit blue, green, red triples, rows top first and
// packed without padding: row y starts at Data() + y * Stride(), Stride() is
// 3 * Width(), and all rows are one contiguous block. Files of other depths
// are decoded straight into this layout when loaded; what the file was
// (depth, colour table, header kind, row order) is kept in FileFacts so that
// saving can write the same kind of file back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/picture_memory.h"
#include "core/picture_metadata.h"

namespace quorvel {

// A colour as 0x00BBGGRR: red in the lowest byte. A grey g is g * 0x010101.
using ColorValue = std::uint32_t;

inline constexpr ColorValue kWhite = 0xFFFFFF;
inline constexpr ColorValue GrayColor(std::uint8_t level) { return level * 0x010101u; }

// The colour of a pixel stored as blue, green, red bytes.
inline ColorValue ColorFromBgr(const std::uint8_t* bgr) {
  return ColorValue{bgr[2]} | ColorValue{bgr[1]} << 8 | ColorValue{bgr[0]} << 16;
}

// What the BMP file a picture came from looked like; the writer follows it.
struct FileFacts {
  int bits_per_pixel = 24;          // depth in the file: 1, 4, 8, 16, 24 or 32
  bool core_header = false;         // the 12-byte header of early files
  bool top_down = false;            // rows stored top first (negative height)
  bool run_length = false;          // RLE4 or RLE8 data
  std::vector<ColorValue> palette;  // the file's colour table (at most 256 entries)
  // The file's pixel data ended before the picture did: what was read is
  // there, the rest is filled in (black for BMP). A damaged file, loaded as
  // far as it goes; the user is told.
  bool ended_early = false;
  // The pixel data goes on after the last row (a PNG's compressed stream
  // holds more than the picture): the picture is whole, what follows was
  // not decoded; the user is told.
  bool data_after_last_row = false;
};

class PixelImage {
 public:
  PixelImage() = default;
  virtual ~PixelImage() = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;
  PixelImage(PixelImage&&) noexcept = default;
  PixelImage& operator=(PixelImage&&) noexcept = default;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::ptrdiff_t Stride() const { return std::ptrdiff_t{3} * width_; }

  // Row y, counted from the top. Throws PlatformError for y outside
  // 0..Height()-1.
  std::uint8_t* Row(std::int32_t y);
  const std::uint8_t* Row(std::int32_t y) const;

  // All pixel bytes, Height() rows of Stride() bytes; null when empty.
  std::uint8_t* Data() { return pixels_.Data(); }
  const std::uint8_t* Data() const { return pixels_.Data(); }

  // Per-pixel access; the caller keeps x and y inside the picture.
  ColorValue Pixel(std::int32_t x, std::int32_t y) const;
  void SetPixel(std::int32_t x, std::int32_t y, ColorValue color);

  // Resizes to width x height 24-bit black pixels (0 x 0 empties) and
  // forgets the file facts. Throws PlatformError (out of memory) when the
  // size is negative or too large to hold; the picture then stays as it was.
  // The pixel memory is kept when the new size fits in it.
  void SetSize(std::int32_t width, std::int32_t height);

  // As SetSize, but the pixels hold whatever the memory held before: for a
  // caller that writes every pixel next (a copy, a decoder).
  void SetSizeForOverwrite(std::int32_t width, std::int32_t height);

  // Makes this an independent copy of source: size, format, pixels, file
  // facts, metadata and alpha.
  void CopyFrom(const PixelImage& source);

  // The depth the pixels are reported at: the file's depth after loading,
  // 24 after ConvertTo24Bits or for a picture made in memory.
  int BitsPerPixel() const { return bits_per_pixel_; }
  void ConvertTo24Bits() { bits_per_pixel_ = 24; }

  const FileFacts& Facts() const { return facts_; }
  void SetFacts(FileFacts facts) { facts_ = std::move(facts); }
  void SetBitsPerPixel(int bits) { bits_per_pixel_ = bits; }

  // EXIF, XMP and ICC of the file the picture came from, for saving.
  const Metadata& GetMetadata() const { return metadata_; }
  void SetMetadata(Metadata metadata) { metadata_ = std::move(metadata); }

  // An alpha channel carried beside the colours (the filters never touch
  // it): Width() * Height() bytes, top row first, or null when the picture
  // has none. AddAlpha makes one, fully opaque.
  bool HasAlpha() const { return !alpha_.empty(); }
  std::uint8_t* Alpha() { return alpha_.empty() ? nullptr : alpha_.data(); }
  const std::uint8_t* Alpha() const { return alpha_.empty() ? nullptr : alpha_.data(); }
  void AddAlpha();

  // The largest picture, in pixels, the program agrees to hold.
  static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;  // 268 megapixels

 private:
  void Resize(std::int32_t width, std::int32_t height, PictureMemory::Content content);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  int bits_per_pixel_ = 24;
  FileFacts facts_;
  Metadata metadata_;
  std::vector<std::uint8_t> alpha_;
  PictureMemory pixels_;
};

}  // namespace quorvel
