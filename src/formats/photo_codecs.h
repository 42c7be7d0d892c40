#pragma once
// The photo formats beside BMP, each through the library made for it. Every
// decoder fills a 24-bit picture (blue, green, red rows, top first) with its
// Metadata (source format, lossless, EXIF, XMP, ICC) and, when the file has
// one, its alpha channel; it does not apply the EXIF orientation (the
// picture-file layer does). Every encoder writes the picture's colours, its
// alpha where the format has alpha, and its metadata where the format can
// hold it.
//
// Decoders throw PlatformError(ErrorKind::kInvalidBitmap, "<FORMAT>: <the
// library's reason>") for content they cannot turn into an honest RGB
// picture, and PlatformError(ErrorKind::kOutOfMemory) before allocating a
// picture of more than max_pixels pixels. Encoders throw PlatformError of
// kind ErrorKind::kStreamWriteError with the library's reason as detail.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"

namespace quorvel {

PixelImage DecodeJpeg(std::span<const std::uint8_t> bytes, std::int64_t max_pixels);
std::vector<std::uint8_t> EncodeJpeg(const PixelImage& image, const EncodeOptions& options);

PixelImage DecodePng(std::span<const std::uint8_t> bytes, std::int64_t max_pixels);
std::vector<std::uint8_t> EncodePng(const PixelImage& image, const EncodeOptions& options);

PixelImage DecodeTiff(std::span<const std::uint8_t> bytes, std::int64_t max_pixels);
std::vector<std::uint8_t> EncodeTiff(const PixelImage& image, const EncodeOptions& options);

PixelImage DecodeWebp(std::span<const std::uint8_t> bytes, std::int64_t max_pixels);
std::vector<std::uint8_t> EncodeWebp(const PixelImage& image, const EncodeOptions& options);

class InputFile;         // file_io.h
class PictureRowReader;  // picture_rows.h
class PictureRowWriter;

// The denominator (1, 2, 4 or 8) a JPEG file is decoded at, chosen from its
// metadata and stored size; 0 for none: the file is then not decoded.
using JpegReduction = std::function<int(const Metadata& metadata, std::int32_t width, std::int32_t height)>;
// A JPEG file's rows decoded band by band, the file (which the reader
// keeps) read as the rows need it; metadata as DecodeJpeg gives it. reduce,
// when given, has libjpeg decode the picture reduced (its scaled inverse
// DCT); none when it declines, and none for a progressive file (whose
// start reads all of it). Throws as DecodeJpeg does for a header it does
// not take.
std::unique_ptr<PictureRowReader> OpenJpegRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels,
                                               const JpegReduction& reduce = {});
// A writer of the JPEG file EncodeJpeg would give, straight to the file.
std::unique_ptr<PictureRowWriter> CreateJpegRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                 const Metadata& metadata, const EncodeOptions& options,
                                                 const std::string& output_root);

// A PNG file's rows decoded band by band, the file (which the reader keeps)
// read as the rows need it; none for an interlaced file, one with alpha or
// one with metadata after its pixels (held whole). Throws as DecodePng does
// for a header it does not take.
std::unique_ptr<PictureRowReader> OpenPngRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels);
// A writer of the PNG file EncodePng would give for a picture without alpha.
std::unique_ptr<PictureRowWriter> CreatePngRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                const Metadata& metadata, const std::string& output_root);

// A TIFF file's rows decoded strip by strip, the file (which the reader
// keeps) read as the rows need it; none for tiles, separate planes, YCbCr
// or alpha (held whole). Throws as DecodeTiff does for a file it does not
// take.
std::unique_ptr<PictureRowReader> OpenTiffRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels);
// A writer of the TIFF file EncodeTiff would give for a picture without
// alpha; none when the target is a FIFO or device (written whole).
std::unique_ptr<PictureRowWriter> CreateTiffRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                 const Metadata& metadata, const std::string& output_root);

// HEIC and AVIF, both HEIF containers. The decoder reports which one it read
// in the metadata's source format; the primary image is decoded with the
// container's own rotation and mirroring applied.
PixelImage DecodeHeif(std::span<const std::uint8_t> bytes, std::int64_t max_pixels);
std::vector<std::uint8_t> EncodeHeif(const PixelImage& image, PictureFormat format, const EncodeOptions& options);

}  // namespace quorvel
