/*
 * Sizes, fills, copies and addresses the packed 24-bit pixel block of a picture. Both public
 * sizing calls go through Resize, which settles the memory first and then resets depth, file
 * facts, metadata and alpha. Whatever describes the picture must therefore be set after sizing, as
 * CopyFrom does.
 */
#include "core/pixel_image.h"

#include <cstring>

#include "core/platform_error.h"

namespace quorvel {

std::uint8_t* PixelImage::Row(std::int32_t y) {
  if (y < 0 || y >= height_) throw PlatformError(ErrorKind::kScanLineOutOfRange);
  return pixels_.Data() + y * Stride();
}

const std::uint8_t* PixelImage::Row(std::int32_t y) const { return const_cast<PixelImage*>(this)->Row(y); }

// Unlike Row, does no range check, so a bad x or y reads outside the block.
ColorValue PixelImage::Pixel(std::int32_t x, std::int32_t y) const {
  const std::uint8_t* p = pixels_.Data() + y * Stride() + 3 * std::ptrdiff_t{x};
  return ColorFromBgr(p);
}

void PixelImage::SetPixel(std::int32_t x, std::int32_t y, ColorValue color) {
  std::uint8_t* p = pixels_.Data() + y * Stride() + 3 * std::ptrdiff_t{x};
  // 0x112233 is stored as the bytes 0x11, 0x22, 0x33: blue, green, red.
  p[0] = static_cast<std::uint8_t>(color >> 16);
  p[1] = static_cast<std::uint8_t>(color >> 8);
  p[2] = static_cast<std::uint8_t>(color);
}

void PixelImage::SetSize(std::int32_t width, std::int32_t height) {
  Resize(width, height, PictureMemory::Content::kZeroed);
}

void PixelImage::SetSizeForOverwrite(std::int32_t width, std::int32_t height) {
  Resize(width, height, PictureMemory::Content::kForOverwrite);
}

void PixelImage::Resize(std::int32_t width, std::int32_t height, PictureMemory::Content content) {
  // Multiplied in 64 bits, since two large 32-bit sides would overflow before the comparison.
  if (width < 0 || height < 0 || std::int64_t{width} * height > kMaxPixels)
    throw PlatformError(ErrorKind::kOutOfMemory);
  // One zero side empties both, so 5 x 0 becomes 0 x 0.
  if (width == 0 || height == 0) width = height = 0;
  const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (bytes == 0) {
    pixels_ = PictureMemory();
  } else if (pixels_.Fits(bytes)) {
    // A reused block still holds the old picture; a new one is zeroed by its constructor.
    if (content == PictureMemory::Content::kZeroed) std::memset(pixels_.Data(), 0, bytes);
  } else {
    // The new block first: if it cannot be had, the picture stays as it was.
    PictureMemory pixels(bytes, content);
    pixels_ = std::move(pixels);
  }
  width_ = width;
  height_ = height;
  bits_per_pixel_ = 24;
  facts_ = FileFacts{};
  metadata_ = Metadata{};
  alpha_.clear();
  alpha_.shrink_to_fit();
}

void PixelImage::AddAlpha() {
  alpha_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0xFF);
}

void PixelImage::CopyFrom(const PixelImage& source) {
  // Sizing would wipe the facts, metadata and alpha about to be copied.
  if (&source == this) return;
  SetSizeForOverwrite(source.width_, source.height_);
  if (!Empty()) std::memcpy(pixels_.Data(), source.pixels_.Data(), static_cast<std::size_t>(Stride() * height_));
  bits_per_pixel_ = source.bits_per_pixel_;
  facts_ = source.facts_;
  metadata_ = source.metadata_;
  alpha_ = source.alpha_;
}

}  // namespace quorvel
