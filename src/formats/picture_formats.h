#pragma once
// The formats a picture file can be written in, one entry each: what the
// file names, the window's filters, the command line's --format, the
// encoders' default qualities and the band reader and writer know of a
// format, read from here.

#include <array>
#include <string_view>

#include "core/picture_metadata.h"

namespace quorvel {

struct PictureFormatEntry {
  PictureFormat format;
  std::string_view name;    // as the dialogs' filters show it
  std::string_view option;  // the word quorvel-cli's --format takes
  // Lower case, without the dot; the first is the one written for the
  // format, an empty one stands for none.
  std::array<std::string_view, 2> extensions;
  // Lossy or lossless: the quality a lossy format is written at when none
  // is asked for, 0 for a lossless one (see kPictureFormats for the values).
  int default_quality;
  bool bands;  // read and written a band of rows at a time (picture_rows.h)

  bool HasExtension(std::string_view lower_extension) const {
    return !lower_extension.empty() && (extensions[0] == lower_extension || extensions[1] == lower_extension);
  }
};

// BMP first: the format of a name with no known extension. The default
// qualities: JPEG's usual high setting; for the others, on the sample
// portrait, the lowest that keeps the brightness as faithful as JPEG at 92
// (PSNR of luma), at about half its size (their 4:2:0 chroma halves the
// colour detail). HEIC's 66 at x265's ultrafast preset is as faithful as 60
// was at medium (PSNR 49.2 dB on the portrait enlarged to 24 MP), in a
// slightly smaller file.
inline constexpr PictureFormatEntry kPictureFormats[] = {
    {PictureFormat::kBmp, "BMP", "bmp", {"bmp", ""}, 0, true},
    {PictureFormat::kJpeg, "JPEG", "jpeg", {"jpg", "jpeg"}, 92, true},
    {PictureFormat::kPng, "PNG", "png", {"png", ""}, 0, true},
    {PictureFormat::kTiff, "TIFF", "tiff", {"tif", "tiff"}, 0, true},
    {PictureFormat::kWebp, "WebP", "webp", {"webp", ""}, 90, false},
    {PictureFormat::kHeif, "HEIC", "heic", {"heic", "heif"}, 66, false},
    {PictureFormat::kAvif, "AVIF", "avif", {"avif", ""}, 82, false},
};

// The entry of a format.
constexpr const PictureFormatEntry& EntryOf(PictureFormat format) {
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.format == format) return entry;
  return kPictureFormats[0];  // not reached: every format has its entry
}

// The quality format is written at when none is asked for (0: lossless).
constexpr int DefaultQuality(PictureFormat format) { return EntryOf(format).default_quality; }

// The entry an extension (without the dot, any case) names; null for none.
const PictureFormatEntry* EntryOfExtension(std::string_view extension);

// The entry of --format's word (exactly as the table spells it); null for none.
const PictureFormatEntry* EntryOfOption(std::string_view option);

}  // namespace quorvel
