/*
 * Picks a codec for picture bytes and hands the work to it. Loading goes from ReadWholeFile
 * through the sniffing of the first bytes to one decoder, then turns a photo by its EXIF
 * orientation; saving goes from the extension to one encoder and ends in WriteFileReplacing.
 * Nothing is kept between calls: bytes travel as spans or vectors, and failures leave as
 * exceptions.
 */
#include "platform/picture_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/bmp_codec.h"
#include "platform/exif_orientation.h"
#include "platform/file_io.h"
#include "platform/photo_codecs.h"
#include "platform/platform_error.h"

namespace quorvel {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  // The size test comes first so that memcmp stays inside the input: 5 bytes against PNG's 8-byte
  // magic at 0 give 5 >= 8, a plain no match.
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The major brands of HEIF files: HEVC stills and sequences, AVIF, and the
// generic image brands.
bool IsHeifBrand(std::span<const std::uint8_t> bytes) {
  constexpr std::array<std::string_view, 10> kBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                        "hevx", "mif1", "msf1", "avif", "avis"};
  // The brand stands behind the four-byte box size and "ftyp", hence offset 8.
  return std::any_of(kBrands.begin(), kBrands.end(), [&](std::string_view brand) { return StartsWith(bytes, 8, brand); });
}

std::string LowerExtension(const std::string& file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  const std::size_t dot = file_name.find_last_of('.');
  // A dot in a folder name is no extension: in "/a.b/photo" the dot at 2 lies before the slash at
  // 4, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = file_name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

}  // namespace

// TIFF's magics hold a zero byte, so they carry their length; a bare literal would end at it and
// let "MM" alone pass for TIFF.
PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
  if (StartsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return PictureFormat::kPng;
  // Classic TIFF and BigTIFF, in either byte order.
  if (StartsWith(bytes, 0, std::string_view("II*\0", 4)) || StartsWith(bytes, 0, std::string_view("MM\0*", 4)) ||
      StartsWith(bytes, 0, std::string_view("II+\0", 4)) || StartsWith(bytes, 0, std::string_view("MM\0+", 4)))
    return PictureFormat::kTiff;
  // Other RIFF files, such as WAV sound, share the first four bytes; bytes 4 to 7 are a size and
  // are skipped.
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return PictureFormat::kWebp;
  if (StartsWith(bytes, 4, "ftyp") && IsHeifBrand(bytes)) return PictureFormat::kHeif;
  return PictureFormat::kBmp;
}

PictureFormat PictureFormatFromName(const std::string& file_name) {
  const std::string extension = LowerExtension(file_name);
  if (extension == "jpg" || extension == "jpeg") return PictureFormat::kJpeg;
  if (extension == "png") return PictureFormat::kPng;
  if (extension == "tif" || extension == "tiff") return PictureFormat::kTiff;
  if (extension == "webp") return PictureFormat::kWebp;
  if (extension == "heic" || extension == "heif") return PictureFormat::kHeif;
  if (extension == "avif") return PictureFormat::kAvif;
  return PictureFormat::kBmp;
}

PixelImage DecodePicture(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  PixelImage image;
  switch (SniffPictureFormat(bytes)) {
    case PictureFormat::kJpeg: image = DecodeJpeg(bytes, max_pixels); break;
    case PictureFormat::kPng: image = DecodePng(bytes, max_pixels); break;
    case PictureFormat::kTiff: image = DecodeTiff(bytes, max_pixels); break;
    case PictureFormat::kWebp: image = DecodeWebp(bytes, max_pixels); break;
    case PictureFormat::kHeif:
    case PictureFormat::kAvif: image = DecodeHeif(bytes, max_pixels); break;
    case PictureFormat::kBmp: {
      image = DecodeBmp(bytes, max_pixels);
      Metadata bitmap;  // no metadata, but coded without loss
      bitmap.lossless = true;
      image.SetMetadata(std::move(bitmap));
      return image;
    }
  }

  Metadata metadata = image.GetMetadata();
  if (metadata.exif.empty()) return image;
  // libheif has already applied the container's rotation and mirroring,
  // which is what a HEIF's EXIF orientation describes too.
  const bool already_upright =
      metadata.source_format == PictureFormat::kHeif || metadata.source_format == PictureFormat::kAvif;
  // Has to run before the tag is reset: with orientation 6 the picture needs a quarter turn, and
  // reading the tag after it became 1 would leave it lying on its side.
  if (!already_upright) TurnUpright(image, ExifOrientation(metadata.exif));
  SetExifOrientation(metadata.exif, 1);
  image.SetMetadata(std::move(metadata));
  return image;
}

std::vector<std::uint8_t> EncodePicture(const PixelImage& image, PictureFormat format, const EncodeOptions& options) {
  // SaveToFile thus writes a file of zero bytes for an empty picture.
  if (image.Empty()) return {};
  switch (format) {
    case PictureFormat::kJpeg: return EncodeJpeg(image, options);
    case PictureFormat::kPng: return EncodePng(image, options);
    case PictureFormat::kTiff: return EncodeTiff(image, options);
    case PictureFormat::kWebp: return EncodeWebp(image, options);
    case PictureFormat::kHeif:
    case PictureFormat::kAvif: return EncodeHeif(image, format, options);
    case PictureFormat::kBmp: break;
  }
  return EncodeBmp(image);
}

void PixelImage::LoadFromFile(const std::string& file_name) {
  // Must live until decoding is done, since Bytes() is only a view into it.
  const FileContent content = ReadWholeFile(file_name);
  // Decode into a new picture first: a failed load leaves this one as it was.
  *this = DecodePicture(content.Bytes());
}

void PixelImage::SaveToFile(const std::string& file_name, const EncodeOptions& options) const {
  // Encoding is finished before the file is touched, so a codec that throws, as EncodeHeif and
  // EncodeWebp do, leaves an existing file alone.
  WriteFileReplacing(file_name, EncodePicture(*this, PictureFormatFromName(file_name), options));
}

}  // namespace quorvel
