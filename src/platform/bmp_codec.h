#pragma once
// BMP files as bytes in memory. The file functions of PixelImage are thin
// wrappers around these; tests and the fuzzer use them directly.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pixel_image.h"

namespace quorvel {

// Decodes a whole BMP file into a 24-bit picture whose FileFacts and
// BitsPerPixel() describe what the file was. An empty input gives an empty
// picture. Throws PlatformError with the message the user sees. Pictures of
// more than max_pixels pixels fail as out of memory before anything is
// allocated.
PixelImage DecodeBmp(std::span<const std::uint8_t> bytes,
                     std::int64_t max_pixels = PixelImage::kMaxPixels);

// Encodes a picture as an uncompressed 24-bit BMP file, following its
// FileFacts (core header, top-down order, colour table). An empty picture
// gives no bytes.
std::vector<std::uint8_t> EncodeBmp(const PixelImage& image);

}  // namespace quorvel
