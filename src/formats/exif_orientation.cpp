// The orientation tag in an EXIF TIFF structure is found by walking the
// first directory (IFD0) with every offset checked against the blob's size;
// nothing else in the blob is read or moved, so patching it keeps every other
// byte as it was.

#include "formats/exif_orientation.h"

#include "formats/exif_blob.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace quorvel {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kPixelWidthTag = 0xA002;
constexpr std::uint16_t kPixelHeightTag = 0xA003;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;  // not what EXIF asks for, but some writers store it so

// The blob's numbers in its own byte order, and its directories' entries.
class ExifBytes : public ExifByteOrder {
 public:
  explicit ExifBytes(std::span<const std::uint8_t> bytes) : ExifByteOrder(bytes), bytes_(bytes) {}

  std::uint32_t U16(std::size_t at) const { return Read(at, 2); }
  std::uint32_t U32(std::size_t at) const { return Read(at, 4); }

  // Where the value of a tag's entry in the directory at ifd sits and its
  // type, if the entry is there as one SHORT or one LONG.
  struct Place {
    std::size_t at;
    std::uint32_t type;
  };
  std::optional<Place> OrientationValueAt() const {
    if (!Valid()) return std::nullopt;
    return ValueAt(U32(4), kOrientationTag);
  }

  std::optional<Place> ValueAt(std::uint32_t ifd, std::uint16_t tag) const {
    const std::size_t size = bytes_.size();
    if (ifd < kExifHeaderSize || ifd > size - 2) return std::nullopt;
    const std::uint32_t entries = U16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::size_t entry = ifd + 2 + std::size_t{i} * kExifEntrySize;
      if (entry + kExifEntrySize > size) return std::nullopt;
      if (U16(entry) != tag) continue;
      const std::uint32_t type = U16(entry + 2);
      if ((type != kShortType && type != kLongType) || U32(entry + 4) != 1) return std::nullopt;
      return Place{entry + 8, type};
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

bool ExifIsWellFormed(std::span<const std::uint8_t> exif) {
  const ExifBytes bytes(exif);
  if (!bytes.Valid()) return false;
  const std::size_t size = exif.size();
  const std::uint32_t ifd = bytes.U32(4);
  if (ifd < kExifHeaderSize || ifd > size - 2) return false;
  const std::uint32_t entries = bytes.U16(ifd);
  if (std::uint64_t{ifd} + 2 + std::uint64_t{entries} * kExifEntrySize + 4 > size) return false;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{i} * kExifEntrySize;
    // Readers skip an entry of a type they do not know; an IFD entry is a LONG.
    const auto type = static_cast<std::uint16_t>(bytes.U16(entry + 2));
    const std::size_t unit = type == kExifIfd ? 4 : ExifTypeSize(type);
    if (unit == 0) continue;
    const std::uint64_t value_bytes = std::uint64_t{bytes.U32(entry + 4)} * unit;
    if (value_bytes > 4 && (bytes.U32(entry + 8) < kExifHeaderSize || bytes.U32(entry + 8) + value_bytes > size))
      return false;
  }
  const std::uint32_t next = bytes.U32(ifd + 2 + std::size_t{entries} * kExifEntrySize);
  return next == 0 || (next >= kExifHeaderSize && next <= size - 2);
}

int ExifOrientation(std::span<const std::uint8_t> exif) {
  const ExifBytes bytes(exif);
  const auto place = bytes.OrientationValueAt();
  if (!place) return 1;
  const std::uint32_t value = place->type == kShortType ? bytes.U16(place->at) : bytes.U32(place->at);
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

void SetExifOrientation(std::vector<std::uint8_t>& exif, int orientation) {
  const ExifBytes bytes(exif);
  const auto place = bytes.OrientationValueAt();
  if (!place) return;
  bytes.Write(exif, place->at, static_cast<std::uint32_t>(orientation), place->type == kShortType ? 2 : 4);
}

namespace {

// Writes value into the SHORT or LONG at place, in the blob's byte order;
// a value a SHORT cannot hold is left as it was.
void PutValue(std::vector<std::uint8_t>& exif, const ExifBytes& bytes, std::size_t at, std::uint32_t type,
              std::uint32_t value) {
  const std::size_t size = type == kShortType ? 2 : 4;
  if (size == 2 && value > 0xFFFF) return;
  bytes.Write(exif, at, value, size);
}

constexpr std::uint16_t kInteroperabilityTag = 0xA005;

// Removes, in place, every entry of the directory at ifd whose tag an
// earlier entry already has (a reader takes either the first or the last,
// so a repeated tag could be read as another value than ours): the later
// entries move up, the count and the offset of the next directory follow
// them, and the bytes freed at the end become zeros. Values stored outside
// the entries keep their offsets. A directory that does not lie whole in
// the blob is left alone.
void RemoveRepeatedTags(std::vector<std::uint8_t>& exif, const ExifBytes& bytes, std::uint32_t ifd) {
  if (ifd < kExifHeaderSize || std::uint64_t{ifd} + 2 > exif.size()) return;
  const std::uint32_t count = bytes.U16(ifd);
  const std::size_t first = ifd + 2;
  if (first + std::uint64_t{count} * kExifEntrySize + 4 > exif.size()) return;
  std::vector<bool> seen(std::size_t{1} << 16);  // by tag
  std::size_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = first + std::size_t{i} * kExifEntrySize;
    const std::uint32_t tag = bytes.U16(entry);
    if (seen[tag]) continue;
    seen[tag] = true;
    std::memmove(exif.data() + first + kept * kExifEntrySize, exif.data() + entry, kExifEntrySize);
    ++kept;
  }
  if (kept == count) return;
  const std::size_t next_at = first + std::size_t{count} * kExifEntrySize;
  std::memmove(exif.data() + first + kept * kExifEntrySize, exif.data() + next_at, 4);
  std::fill(exif.begin() + static_cast<std::ptrdiff_t>(first + kept * kExifEntrySize + 4),
            exif.begin() + static_cast<std::ptrdiff_t>(next_at + 4), std::uint8_t{0});
  bytes.Write(exif, ifd, static_cast<std::uint32_t>(kept), 2);
}

// RemoveRepeatedTags in the first directory, the one after it (the
// thumbnail's) and the Exif, GPS and interoperability directories, each
// once however the pointers loop.
void RemoveRepeatedTagsEverywhere(std::vector<std::uint8_t>& exif) {
  const ExifBytes bytes(exif);
  std::vector<std::uint32_t> pending = {bytes.U32(4)};
  std::vector<std::uint32_t> done;
  while (!pending.empty()) {
    const std::uint32_t ifd = pending.back();
    pending.pop_back();
    if (ifd < kExifHeaderSize || ifd > exif.size() - 2 || std::find(done.begin(), done.end(), ifd) != done.end())
      continue;
    done.push_back(ifd);
    RemoveRepeatedTags(exif, bytes, ifd);
    for (const std::uint16_t tag : {kExifDirectoryTag, kGpsDirectoryTag, kInteroperabilityTag})
      if (const auto pointer = bytes.ValueAt(ifd, tag); pointer && pointer->type == kLongType)
        pending.push_back(bytes.U32(pointer->at));
    if (ifd == bytes.U32(4)) {
      const std::size_t next_at = ifd + 2 + std::size_t{bytes.U16(ifd)} * kExifEntrySize;
      if (next_at + 4 <= exif.size()) pending.push_back(bytes.U32(next_at));
    }
  }
}

}  // namespace

void FitExifToUprightPicture(std::vector<std::uint8_t>& exif, int width, int height, bool turned) {
  if (!ExifIsWellFormed(exif)) return;
  RemoveRepeatedTagsEverywhere(exif);
  SetExifOrientation(exif, 1);
  const ExifBytes bytes(exif);
  const std::uint32_t ifd0 = bytes.U32(4);
  if (const auto pointer = bytes.ValueAt(ifd0, kExifDirectoryTag); pointer && pointer->type == kLongType) {
    const std::uint32_t exif_ifd = bytes.U32(pointer->at);
    if (const auto place = bytes.ValueAt(exif_ifd, kPixelWidthTag))
      PutValue(exif, bytes, place->at, place->type, static_cast<std::uint32_t>(width));
    if (const auto place = bytes.ValueAt(exif_ifd, kPixelHeightTag))
      PutValue(exif, bytes, place->at, place->type, static_cast<std::uint32_t>(height));
  }
  if (turned) PutValue(exif, bytes, ifd0 + 2 + std::size_t{bytes.U16(ifd0)} * kExifEntrySize, kLongType, 0);
}

std::vector<std::uint8_t> ExifWithOnlyOrientation(int orientation) {
  ExifDirectories directories;
  directories.main.push_back({kOrientationTag, kExifShort, 0, {}});
  directories.main.back().AppendNumber(orientation);
  return BuildExif(directories);
}

void TurnUpright(PixelImage& image, int orientation) {
  if (orientation < 2 || orientation > 8 || image.Empty()) return;
  const std::int64_t w = image.Width();
  const std::int64_t h = image.Height();
  const bool swaps_sides = orientation >= 5;
  const std::int64_t out_w = swaps_sides ? h : w;
  const std::int64_t out_h = swaps_sides ? w : h;

  // Source position of upright pixel (x, y): (sx0 + x * dx_x + y * dx_y,
  // sy0 + x * dy_x + y * dy_y).
  std::int64_t sx0 = 0, sy0 = 0, dx_x = 1, dx_y = 0, dy_x = 0, dy_y = 1;
  switch (orientation) {
    case 2:
      sx0 = w - 1;
      dx_x = -1;
      break;
    case 3:
      sx0 = w - 1;
      dx_x = -1;
      sy0 = h - 1;
      dy_y = -1;
      break;
    case 4:
      sy0 = h - 1;
      dy_y = -1;
      break;
    case 5:
      dx_x = 0;
      dx_y = 1;
      dy_x = 1;
      dy_y = 0;
      break;
    case 6:
      dx_x = 0;
      dx_y = 1;
      sy0 = h - 1;
      dy_x = -1;
      dy_y = 0;
      break;
    case 7:
      sx0 = w - 1;
      dx_x = 0;
      dx_y = -1;
      sy0 = h - 1;
      dy_x = -1;
      dy_y = 0;
      break;
    case 8:
      sx0 = w - 1;
      dx_x = 0;
      dx_y = -1;
      dy_x = 1;
      dy_y = 0;
      break;
  }

  PixelImage upright;
  upright.SetSize(static_cast<std::int32_t>(out_w), static_cast<std::int32_t>(out_h));
  if (image.HasAlpha()) upright.AddAlpha();
  const std::uint8_t* src = image.Data();
  const std::uint8_t* src_alpha = image.Alpha();
  std::uint8_t* dst_alpha = upright.Alpha();
  const std::int64_t step = dx_x + dy_x * w;  // source pixels per upright pixel along a row
  for (std::int64_t y = 0; y < out_h; ++y) {
    std::uint8_t* dst = upright.Row(static_cast<std::int32_t>(y));
    std::int64_t at = (sy0 + y * dy_y) * w + sx0 + y * dx_y;
    for (std::int64_t x = 0; x < out_w; ++x, at += step) {
      std::memcpy(dst + 3 * x, src + 3 * at, 3);
      if (dst_alpha != nullptr) dst_alpha[y * out_w + x] = src_alpha[at];
    }
  }
  upright.SetMetadata(image.GetMetadata());
  upright.SetFacts(image.Facts());  // a damaged file stays known as one
  image = std::move(upright);
}

}  // namespace quorvel
