/*
 * Works out how many pixels, buffer bytes and scans a file may ask for, from its size or its pixel
 * count, and refuses what goes beyond by throwing an out-of-memory error. The functions hold no
 * state; CheckDeclaredPixels builds on PixelBudget and TooLargeReason.
 */
#include "formats/decode_budget.h"

#include <algorithm>
#include <limits>

#include "core/platform_error.h"

namespace quorvel {

// Multiplies before dividing to lose less to rounding: 8256 / 24 = 344. Depths below 1 count as 1.
std::int64_t PngPixelsPerByte(int bits_per_pixel) { return kDeflateMaxExpansion * 8 / std::max(bits_per_pixel, 1); }

std::int64_t PixelBudget(std::uint64_t file_bytes, std::int64_t pixels_per_byte, std::int64_t max_pixels) {
  // Sizes at or over this limit saturate instead of overflowing the product. A 1000-byte file at
  // 256 pixels a byte gives 256000, raised to kPixelsAtAnySize; max_pixels is applied last and so
  // caps that too.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / pixels_per_byte);
  const std::int64_t from_size = file_bytes >= limit ? std::numeric_limits<std::int64_t>::max()
                                                     : static_cast<std::int64_t>(file_bytes) * pixels_per_byte;
  return std::min(max_pixels, std::max(kPixelsAtAnySize, from_size));
}

std::string TooLargeReason(const char* format_name, std::int64_t width, std::int64_t height, std::int64_t allowed) {
  return std::string(format_name) + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is beyond the " + std::to_string(allowed) + " pixels allowed";
}

void CheckDeclaredPixels(const char* format_name, std::int64_t width, std::int64_t height, std::uint64_t file_bytes,
                         std::int64_t pixels_per_byte, std::int64_t max_pixels) {
  // Must come before the divisions by width. Dividing avoids overflow in width * height: with 100
  // allowed and width 30, height 3 passes and 4 does not.
  if (width <= 0) return;
  // Over the pixel limit itself: the plain message (the file layer adds the
  // limit as the reason).
  if (height > max_pixels / width) throw PlatformError(ErrorKind::kOutOfMemory);
  const std::int64_t allowed = PixelBudget(file_bytes, pixels_per_byte, max_pixels);
  if (height > allowed / width)
    throw PlatformError(ErrorKind::kOutOfMemory, TooLargeReason(format_name, width, height, allowed) +
                                                     " from a file of " + std::to_string(file_bytes) + " bytes");
}

void CheckWorkBuffer(const char* format_name, const char* what, std::uint64_t bytes, std::int64_t picture_pixels) {
  // The fixed allowance decides up to 2097152 pixels; picture_pixels must not be negative, as the
  // cast would make it huge.
  const std::uint64_t allowed = std::max(kSmallWorkBuffer, static_cast<std::uint64_t>(picture_pixels) * 8);
  if (bytes > allowed)
    throw PlatformError(ErrorKind::kOutOfMemory, std::string(format_name) + ": " + what + " of " +
                                                     std::to_string(bytes) + " bytes for a picture of " +
                                                     std::to_string(picture_pixels) + " pixels");
}

int MaxScansFor(std::int64_t pixels) {
  // 10 million pixels allow 429 scans; 100 million give 42, raised to kFewScans. The clamp comes
  // before the narrowing to int.
  const std::int64_t by_work = kMaxScanPixels / std::max<std::int64_t>(pixels, 1);
  return static_cast<int>(std::clamp<std::int64_t>(by_work, kFewScans, kMaxScans));
}

}  // namespace quorvel
