#pragma once
// Picture files of every supported format. Reading finds the format from
// the content, never from the name: anything that is no photo format goes
// to the BMP reader, whose rules and messages decide. Writing takes the
// format from the name's extension; a name without a known one is written
// as BMP under exactly that name. PixelImage::LoadFromFile and SaveToFile
// are these functions applied to files.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/picture_metadata.h"
#include "platform/pixel_image.h"

namespace quorvel {

// The format the bytes start like: JPEG, PNG, TIFF, WebP, or HEIF (HEIC and
// AVIF alike: the decoder tells them apart); kBmp for everything else.
PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes);

// The format asked for by the name's extension (.bmp, .jpg, .jpeg, .png,
// .tif, .tiff, .webp, .heic, .heif, .avif, any case); kBmp for any other name.
PictureFormat PictureFormatFromName(const std::string& file_name);

// Decodes a file's bytes in whatever format they are, then stands the
// picture upright by its EXIF orientation and sets that tag to 1. An empty
// input gives an empty picture. Throws PlatformError: the BMP reader's
// messages, messages::InvalidBitmap() with the library's reason as detail
// for a broken photo file, or messages::OutOfMemory() for a picture beyond
// the decoding budget (decode_budget.h) or the memory there is.
PixelImage DecodePicture(std::span<const std::uint8_t> bytes,
                         std::int64_t max_pixels = PixelImage::kMaxPixels);

// Encodes the picture in the format with its metadata. An empty picture
// gives no bytes, whatever the format.
std::vector<std::uint8_t> EncodePicture(const PixelImage& image, PictureFormat format,
                                        const EncodeOptions& options = {});

}  // namespace quorvel
