#pragma once
// BMP files: read from and written to files a block of rows at a time, or
// as bytes in memory (tests and the fuzzer). The file functions of
// PixelImage use the file forms.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/pixel_image.h"

namespace quorvel {

class InputFile;  // file_io.h

// Decodes a whole BMP file into a 24-bit picture whose FileFacts and
// BitsPerPixel() describe what the file was. An empty input gives an empty
// picture. Throws PlatformError with the message the user sees. Pictures of
// more than max_pixels pixels fail as out of memory before anything is
// allocated.
PixelImage DecodeBmp(std::span<const std::uint8_t> bytes, std::int64_t max_pixels = PixelImage::kMaxPixels);

// DecodeBmp on a file, reading only the headers and the bytes the rows
// need. Also throws PlatformError "cannot open file" (missing, not a
// regular file) and "stream read error".
PixelImage ReadBmpFile(const std::string& file_name, std::int64_t max_pixels = PixelImage::kMaxPixels);
// The same from a file already open.
PixelImage ReadBmpFile(InputFile& file, std::int64_t max_pixels = PixelImage::kMaxPixels);

class PictureRowReader;  // picture_rows.h

// The rows of a BMP file read band by band from the open file (which the
// reader keeps); none for run-length data or an empty file. Throws
// PlatformError as ReadBmpFile does for a header it does not take.
std::unique_ptr<PictureRowReader> OpenBmpRows(std::unique_ptr<InputFile> file,
                                              std::int64_t max_pixels = PixelImage::kMaxPixels);

class PictureRowWriter;  // picture_rows.h

// A writer of the BMP file WriteBmpFile would write for a picture of this
// size and facts. Throws PlatformError "cannot create file".
std::unique_ptr<PictureRowWriter> CreateBmpRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                const FileFacts& facts, const std::string& output_root = {});

// Encodes a picture as an uncompressed 24-bit BMP file, following its
// FileFacts (core header, top-down order, colour table). An empty picture
// gives no bytes.
std::vector<std::uint8_t> EncodeBmp(const PixelImage& image);

// Writes EncodeBmp's bytes as the new content of a file, a block of rows at
// a time from the picture's memory, through a FileReplacement (file_io.h).
void WriteBmpFile(const PixelImage& image, const std::string& file_name, const std::string& output_root = {});

}  // namespace quorvel
