#include "formats/picture_formats.h"

#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

constexpr bool LossyFormatsTakeAQuality() {
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.lossy != (DefaultQuality(entry.format) != 0)) return false;
  return true;
}
static_assert(LossyFormatsTakeAQuality(), "the lossy formats are those with a default quality");

}  // namespace

const PictureFormatEntry& EntryOf(PictureFormat format) {
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.format == format) return entry;
  throw std::logic_error("a picture format missing from kPictureFormats");
}

const PictureFormatEntry* EntryOfExtension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.HasExtension(lower)) return &entry;
  return nullptr;
}

const PictureFormatEntry* EntryOfOption(std::string_view option) {
  for (const PictureFormatEntry& entry : kPictureFormats)
    if (entry.option == option) return &entry;
  return nullptr;
}

}  // namespace quorvel
