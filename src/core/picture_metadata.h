#pragma once
// What a photo file carries besides its pixels, kept from loading to saving.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The picture file formats, found from a file's content when reading and
// from the name's extension when writing.
enum class PictureFormat { kBmp, kJpeg, kPng, kTiff, kWebp, kHeif, kAvif };

struct Metadata {
  PictureFormat source_format = PictureFormat::kBmp;
  bool lossless = false;             // the source was coded without loss (BMP, PNG, TIFF, lossless WebP)
  std::vector<std::uint8_t> exif;    // the EXIF TIFF structure from its "II*\0" or "MM\0*" header on
                                     // (no "Exif\0\0" prefix); empty when the file had none
  std::vector<std::uint8_t> xmp;     // the XMP packet (UTF-8 XML)
  std::vector<std::uint8_t> icc;     // the ICC colour profile
  std::vector<std::uint8_t> iptc{};  // IPTC-IIM records (captions, credits, keywords), kept by JPEG and TIFF
};

// Options for writing a photo format. quality 1..100; 0 takes the format's
// default (DefaultQuality, formats/picture_formats.h).
struct EncodeOptions {
  int quality = 0;
  // Leave out where the photo was taken (formats/location_metadata.h).
  bool drop_location = false;
  // Where an encoder says what of the metadata it had to leave out (a
  // profile or EXIF too large for the format); none when null.
  std::vector<std::string>* warnings = nullptr;
};

// Notes a warning where the options ask for them.
inline void Warn(const EncodeOptions& options, std::string warning) {
  if (options.warnings != nullptr) options.warnings->push_back(std::move(warning));
}

}  // namespace quorvel
