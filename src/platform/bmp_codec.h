#pragma once
// BMP files: read from and written to files a block of rows at a time, or
// as bytes in memory (tests and the fuzzer). The file functions of
// PixelImage use the file forms.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pixel_image.h"

namespace quorvel {

class InputFile;  // file_io.h

// Decodes a whole BMP file into a 24-bit picture whose FileFacts and
// BitsPerPixel() describe what the file was. An empty input gives an empty
// picture. Throws PlatformError with the message the user sees. Pictures of
// more than max_pixels pixels fail as out of memory before anything is
// allocated.
PixelImage DecodeBmp(std::span<const std::uint8_t> bytes,
                     std::int64_t max_pixels = PixelImage::kMaxPixels);

// DecodeBmp on a file, reading only the headers and the bytes the rows
// need. Also throws PlatformError "cannot open file" (missing, not a
// regular file) and "stream read error".
PixelImage ReadBmpFile(const std::string& file_name, std::int64_t max_pixels = PixelImage::kMaxPixels);
// The same from a file already open.
PixelImage ReadBmpFile(InputFile& file, std::int64_t max_pixels = PixelImage::kMaxPixels);

// Encodes a picture as an uncompressed 24-bit BMP file, following its
// FileFacts (core header, top-down order, colour table). An empty picture
// gives no bytes.
std::vector<std::uint8_t> EncodeBmp(const PixelImage& image);

// Writes EncodeBmp's bytes as the new content of a file, a block of rows at
// a time from the picture's memory, through a FileReplacement (file_io.h).
void WriteBmpFile(const PixelImage& image, const std::string& file_name, const std::string& output_root = {});

}  // namespace quorvel
