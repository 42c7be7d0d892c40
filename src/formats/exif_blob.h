#pragma once
// EXIF blobs taken apart into their directories and built again: the first
// directory (IFD0), the Exif directory and the GPS directory, each a list of
// tagged values. Formats that keep these tags outside an EXIF blob (TIFF
// keeps them as directories of its own) go through this.

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// TIFF field types as EXIF uses them.
enum ExifType : std::uint16_t {
  kExifByte = 1,
  kExifAscii = 2,
  kExifShort = 3,
  kExifLong = 4,
  kExifRational = 5,
  kExifSByte = 6,
  kExifUndefined = 7,
  kExifSShort = 8,
  kExifSLong = 9,
  kExifSRational = 10,
  kExifFloat = 11,
  kExifDouble = 12,
  kExifIfd = 13,  // a directory's offset, a LONG by another name
};

// The layout every EXIF blob shares: the 8-byte TIFF header, 12-byte
// directory entries, and the first directory's pointer to the Exif one.
inline constexpr std::size_t kExifHeaderSize = 8;
inline constexpr std::size_t kExifEntrySize = 12;
inline constexpr std::uint16_t kExifDirectoryTag = 0x8769;
// The first directory's pointer to the GPS one.
inline constexpr std::uint16_t kGpsDirectoryTag = 0x8825;

// The byte order a blob's header names ("II*\0" little-endian, "MM\0*"
// big-endian), and the blob's numbers read in it. Offsets are not checked:
// callers check them against the blob's size.
class ExifByteOrder {
 public:
  explicit ExifByteOrder(std::span<const std::uint8_t> blob);

  // A header of either order, and the 8 bytes of it.
  bool Valid() const { return valid_; }
  bool LittleEndian() const { return little_; }
  // The unsigned number of `bytes` bytes (1 to 4) at `at`.
  std::uint32_t Read(std::size_t at, std::size_t bytes) const;
  // Writes value as `bytes` bytes at `at` of blob, in this order.
  void Write(std::span<std::uint8_t> blob, std::size_t at, std::uint32_t value, std::size_t bytes) const;

 private:
  std::span<const std::uint8_t> blob_;
  bool valid_ = false;
  bool little_ = false;
};

// Bytes of one value of the type; 0 for a type EXIF does not have.
std::size_t ExifTypeSize(std::uint16_t type);

// One tagged value: count values of the type, their bytes little-endian.
struct ExifEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = kExifUndefined;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> value;

  // Value i of a number type (a rational divided out) as a double.
  double Number(std::uint32_t i) const;
  // Appends a value of the entry's number type (a rational made the
  // nearest fraction) and counts it.
  void AppendNumber(double v);
};

// The directories' entries, without the entries pointing to the Exif and
// GPS directories (building adds them where needed).
struct ExifDirectories {
  std::vector<ExifEntry> main;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> gps;
};

// The entries of a blob's directories, in either byte order; entries of an
// unknown type or whose value lies outside the blob are left out, as are
// pointers to other directories (interoperability, thumbnails).
ExifDirectories ReadExifDirectories(std::span<const std::uint8_t> exif);

// A little-endian blob holding the directories, entries in tag order, the
// Exif and GPS directories pointed to from the first one when they have
// entries; no thumbnail.
std::vector<std::uint8_t> BuildExif(const ExifDirectories& directories);

}  // namespace quorvel
