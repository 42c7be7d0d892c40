#pragma once
// The formats a picture file can be written in, one entry each: what the
// file names, the window's filters, the command line's --format and help,
// and the band reader and writer know of a format, read from here.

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
  bool lossy;  // written at a quality (DefaultQuality)
  bool bands;  // read and written a band of rows at a time (picture_rows.h)

  bool HasExtension(std::string_view lower_extension) const {
    return !lower_extension.empty() && (extensions[0] == lower_extension || extensions[1] == lower_extension);
  }
};

// BMP first: the format of a name with no known extension.
inline constexpr PictureFormatEntry kPictureFormats[] = {
    {PictureFormat::kBmp, "BMP", "bmp", {"bmp", ""}, false, true},
    {PictureFormat::kJpeg, "JPEG", "jpeg", {"jpg", "jpeg"}, true, true},
    {PictureFormat::kPng, "PNG", "png", {"png", ""}, false, true},
    {PictureFormat::kTiff, "TIFF", "tiff", {"tif", "tiff"}, false, true},
    {PictureFormat::kWebp, "WebP", "webp", {"webp", ""}, true, false},
    {PictureFormat::kHeif, "HEIC", "heic", {"heic", "heif"}, true, false},
    {PictureFormat::kAvif, "AVIF", "avif", {"avif", ""}, true, false},
};

// The entry of a format.
const PictureFormatEntry& EntryOf(PictureFormat format);

// The entry an extension (without the dot, any case) names; null for none.
const PictureFormatEntry* EntryOfExtension(std::string_view extension);

// The entry of --format's word (exactly as the table spells it); null for none.
const PictureFormatEntry* EntryOfOption(std::string_view option);

}  // namespace quorvel
