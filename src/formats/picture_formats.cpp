/*
 * Linear lookups in kPictureFormats by extension or option word, with a compile-time check of the
 * table.
 */
#include "formats/picture_formats.h"

#include <string>

namespace quorvel {

namespace {

// EntryOf falls back to the BMP entry, so a listed format without its own entry comes back
// mismatched and stops the build.
constexpr bool EveryFormatHasItsEntry() {
  for (const PictureFormat format :
       {PictureFormat::kBmp, PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kTiff, PictureFormat::kWebp,
        PictureFormat::kHeif, PictureFormat::kAvif})
    if (EntryOf(format).format != format) return false;
  return true;
}
static_assert(EveryFormatHasItsEntry());

}  // namespace

const PictureFormatEntry* EntryOfExtension(std::string_view extension) {
  std::string lower(extension);
  // Folds ASCII letters only, whatever the locale: "JPG" finds "jpg".
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.HasExtension(lower)) return &entry;
  return nullptr;
}

// No case folding here: "jpeg" matches, "JPEG" gives null.
const PictureFormatEntry* EntryOfOption(std::string_view option) {
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.option == option) return &entry;
  return nullptr;
}

}  // namespace quorvel
