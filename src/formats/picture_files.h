#pragma once
// Picture files of every supported format. Reading finds the format from
// the content, never from the name: anything that is no photo format goes
// to the BMP reader, whose rules and messages decide. Writing takes the
// format from the name's extension; a name without a known one is written
// as BMP under exactly that name. LoadPictureFile and SavePictureFile are
// these functions applied to files.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"
#include "formats/picture_rows.h"

namespace quorvel {

// The format the bytes start like: JPEG, PNG, TIFF, WebP, or HEIF (HEIC and
// AVIF alike: the decoder tells them apart); kBmp for everything else.
PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes);

// The format asked for by the name's extension (one of kPictureFormats'
// extensions, in any case: picture_formats.h); kBmp for any other name.
PictureFormat PictureFormatFromName(const std::string& file_name);

// Decodes a file's bytes in whatever format they are, then stands the
// picture upright by its EXIF orientation and sets that tag to 1. An empty
// input gives an empty picture. Throws PlatformError: the BMP reader's
// errors, ErrorKind::kInvalidBitmap with the library's reason as detail
// for a broken photo file, or ErrorKind::kOutOfMemory for a picture beyond
// the decoding budget (decode_budget.h) or the memory there is.
PixelImage DecodePicture(std::span<const std::uint8_t> bytes, std::int64_t max_pixels = PixelImage::kMaxPixels);

// Encodes the picture in the format with its metadata. An empty picture
// gives no bytes, whatever the format.
std::vector<std::uint8_t> EncodePicture(const PixelImage& image, PictureFormat format,
                                        const EncodeOptions& options = {});

// Picture files: the format is read from the content and written as the
// name's extension says. A failed load leaves the picture as it was; a
// failed save leaves any existing file as it was. output_root: see
// FileReplacement (core/file_io.h). Every error of a load after the file
// opened carries its reason (PlatformError::Detail, on one line), running
// out of memory included.
void LoadPictureFile(PixelImage& picture, const std::string& file_name);
// The file's picture as its decoder reduces it on the way (see
// OpenReducedPictureRows), turned upright as LoadPictureFile turns it;
// false, and the picture left as it was, when the file offers no such
// reduction or cannot be decoded so.
bool LoadReducedPictureFile(PixelImage& picture, const std::string& file_name, const ReductionLimit& limit);
void SavePictureFile(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options = {},
                     const std::string& output_root = {});

}  // namespace quorvel
