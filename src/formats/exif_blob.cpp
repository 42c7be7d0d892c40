// Directories are read with every offset checked against the blob's size
// and built little-endian, each directory followed by the values that do not
// fit in its entries, every value on an even offset as TIFF asks.

#include "formats/exif_blob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvel {

namespace {

// Points to a further directory by its offset in the blob read. That directory is not carried
// over, so the entry is dropped rather than left with a stale offset.
constexpr std::uint16_t kInteroperabilityTag = 0xA005;

// Bytes in each part of a value that is swapped as a whole between byte
// orders: a rational is two LONGs.
std::size_t SwapUnit(std::uint16_t type) {
  switch (type) {
    case kExifRational:
    // Swapping all 8 bytes at once would also exchange numerator and denominator.
    case kExifSRational: return 4;
    default: return ExifTypeSize(type);
  }
}

bool IsSigned(std::uint16_t type) {
  return type == kExifSByte || type == kExifSShort || type == kExifSLong || type == kExifSRational;
}

std::uint64_t Little(const std::uint8_t* at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{at[i]} << (8 * i);
  return v;
}

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An integer of the given width, sign extended when the type is signed.
double Integer(std::uint64_t bits, std::size_t bytes, bool is_signed) {
  if (!is_signed || bytes == 8) return static_cast<double>(bits);
  const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  // Flipping the sign bit and subtracting it extends the sign: 0xFFFE in two bytes becomes 0x7FFE,
  // minus 0x8000 is -2.
  return static_cast<double>(static_cast<std::int64_t>((bits ^ sign) - sign));
}

// The fraction nearest v whose terms fit 32 bits, by continued fractions,
// stopped once it is as exact as a float holds.
void NearestFraction(double v, std::int64_t limit, std::int64_t& numerator, std::int64_t& denominator) {
  // p1/q1 is the latest convergent and p0/q0 the one before. For 2.5 the first step gives 2/1, and
  // the rest 1 / 0.5 = 2 then gives 5/2, which is exact. Zero ends at once as 0/1. The sign is set
  // aside and put back at the end.
  const bool negative = v < 0;
  const double target = std::fabs(v);
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = target;
  for (int step = 0; step < 40; ++step) {
    const double whole = std::floor(rest);
    // Tested before the cast, since a large double may not fit the integer. If this stops the very
    // first step, q1 is still 0 and the result becomes limit / 1.
    if (whole > static_cast<double>(limit)) break;
    const auto a = static_cast<std::int64_t>(whole);
    const std::int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (p2 > limit || q2 > limit) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (std::fabs(target - static_cast<double>(p1) / static_cast<double>(q1)) <= target * 1e-7) break;
    const double fraction = rest - whole;
    if (fraction <= 0) break;
    rest = 1 / fraction;
  }
  if (q1 == 0) p1 = limit, q1 = 1;  // beyond what the type holds
  numerator = negative ? -p1 : p1;
  denominator = q1;
}

// Reads directories out of a blob it does not own, so the bytes must outlive it. Number checks no
// bounds: callers test Valid and the size first.
class BlobReader {
 public:
  explicit BlobReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), order_(bytes) {}

  bool Valid() const { return order_.Valid(); }

  std::uint32_t Number(std::size_t at, std::size_t bytes) const { return order_.Read(at, bytes); }

  // The entries of the directory at offset; pointers to the Exif and GPS
  // directories are given back through those, if asked for.
  std::vector<ExifEntry> Directory(std::uint32_t offset, std::uint32_t* exif_at, std::uint32_t* gps_at) const {
    std::vector<ExifEntry> entries;
    const std::size_t size = bytes_.size();
    // An offset inside the header, zero included, or a count past the end gives an empty
    // directory.
    if (offset < kExifHeaderSize || std::size_t{offset} + 2 > size) return entries;
    const std::uint32_t count = Number(offset, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = offset + 2 + std::size_t{i} * kExifEntrySize;
      // A directory cut short keeps the entries that are whole.
      if (at + kExifEntrySize > size) break;
      ExifEntry entry;
      entry.tag = static_cast<std::uint16_t>(Number(at, 2));
      entry.type = static_cast<std::uint16_t>(Number(at + 2, 2));
      entry.count = Number(at + 4, 4);
      const bool pointer = entry.count == 1 && (entry.type == kExifLong || entry.type == kExifIfd);
      // Pointer entries are never returned, as their offsets hold only for this blob; BuildExif
      // makes new ones. With null places, as for the Exif and GPS directories, they are just
      // dropped, so reading never goes deeper.
      if (entry.tag == kExifDirectoryTag || entry.tag == kGpsDirectoryTag) {
        std::uint32_t* place = entry.tag == kExifDirectoryTag ? exif_at : gps_at;
        if (place != nullptr && pointer) *place = Number(at + 8, 4);
        continue;
      }
      if (entry.tag == kInteroperabilityTag) continue;
      const std::size_t unit = ExifTypeSize(entry.type);
      // A type of unknown size has no known value length, so the entry is left out.
      if (unit == 0) continue;
      const std::uint64_t value_bytes = std::uint64_t{entry.count} * unit;
      std::uint64_t value_at = at + 8;
      // Values of up to 4 bytes sit in the entry itself, longer ones at an offset: two SHORTs are
      // inline, three (6 bytes) are not. The 64-bit sums cannot wrap, so the check below holds for
      // any count.
      if (value_bytes > 4) value_at = Number(at + 8, 4);
      if (value_at + value_bytes > size) continue;
      entry.value.resize(static_cast<std::size_t>(value_bytes));
      const std::size_t swap = SwapUnit(entry.type);
      // Values end up little-endian whatever the blob's order, which ExifEntry and WriteDirectory
      // rely on.
      for (std::size_t v = 0; v < entry.value.size(); v += swap) {
        for (std::size_t b = 0; b < swap; ++b)
          entry.value[v + b] =
              bytes_[static_cast<std::size_t>(value_at) + v + (order_.LittleEndian() ? b : swap - 1 - b)];
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  ExifByteOrder order_;
};

// Writes a directory at the end of out: count, entries, no next directory,
// then the values that do not fit in an entry. Where each extra entry
// (a pointer, its value to be filled in later) sits is given back.
void WriteDirectory(std::vector<std::uint8_t>& out, std::vector<ExifEntry> entries,
                    std::vector<std::size_t>& pointer_places) {
  // TIFF wants entries in ascending tag order. The vector is a copy, so the caller's order is
  // untouched, and entries with equal tags keep theirs.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  const std::size_t start = out.size();
  // Where the first outside value will go: after the 2-byte count, the entries and the 4-byte
  // link. With start 8 and three 12-byte entries this is 50.
  std::size_t values_at = start + 2 + entries.size() * kExifEntrySize + 4;
  PutLittle(out, entries.size(), 2);
  std::vector<const ExifEntry*> outside;
  for (const ExifEntry& entry : entries) {
    PutLittle(out, entry.tag, 2);
    PutLittle(out, entry.type, 2);
    PutLittle(out, entry.count, 4);
    if (entry.value.size() <= 4) {
      // out now ends just before the value field, so this is the place BuildExif fills in.
      if (entry.tag == kExifDirectoryTag || entry.tag == kGpsDirectoryTag) pointer_places.push_back(out.size());
      out.insert(out.end(), entry.value.begin(), entry.value.end());
      out.resize(out.size() + 4 - entry.value.size(), 0);
    } else {
      PutLittle(out, values_at, 4);
      // Rounds up to even, 5 to 6, and must match the padding written below, or the later offsets
      // would be wrong. Directories start on even offsets for the same reason.
      values_at += (entry.value.size() + 1) & ~std::size_t{1};
      outside.push_back(&entry);
    }
  }
  PutLittle(out, 0, 4);
  for (const ExifEntry* entry : outside) {
    out.insert(out.end(), entry->value.begin(), entry->value.end());
    if (out.size() % 2 != 0) out.push_back(0);
  }
}

// Four zero bytes keep the value inside the entry, where it can be overwritten once the
// directory's offset is known.
ExifEntry Pointer(std::uint16_t tag) {
  ExifEntry entry{tag, kExifLong, 1, {}};
  entry.value.assign(4, 0);
  return entry;
}

}  // namespace

// Valid only when the letters and the number 42 agree on the byte order. little_ is also false for
// a blob of neither kind, so Valid has to be asked before Read.
ExifByteOrder::ExifByteOrder(std::span<const std::uint8_t> blob) : blob_(blob) {
  if (blob.size() < kExifHeaderSize) return;
  little_ = blob[0] == 'I' && blob[1] == 'I' && blob[2] == 42 && blob[3] == 0;
  valid_ = little_ || (blob[0] == 'M' && blob[1] == 'M' && blob[2] == 0 && blob[3] == 42);
}

// At most 4 bytes, with no bounds check. The bytes 01 02 read as 513 little-endian and 258
// big-endian.
std::uint32_t ExifByteOrder::Read(std::size_t at, std::size_t bytes) const {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= std::uint32_t{blob_[at + i]} << (8 * (little_ ? i : bytes - 1 - i));
  return v;
}

// Writes into the span it is given, not the blob the order was taken from, so a copy can be
// changed in the same byte order.
void ExifByteOrder::Write(std::span<std::uint8_t> blob, std::size_t at, std::uint32_t value, std::size_t bytes) const {
  for (std::size_t i = 0; i < bytes; ++i)
    blob[at + i] = static_cast<std::uint8_t>(value >> (8 * (little_ ? i : bytes - 1 - i)));
}

// Indexed by the TIFF type number; 0 means the type is unknown.
std::size_t ExifTypeSize(std::uint16_t type) {
  constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

// The i-th number of the value. An index past the value, an unknown type and a zero denominator
// give 0.
double ExifEntry::Number(std::uint32_t i) const {
  const std::size_t unit = ExifTypeSize(type);
  if (unit == 0 || std::size_t{i + 1} * unit > value.size()) return 0;
  const std::uint8_t* at = value.data() + std::size_t{i} * unit;
  switch (type) {
    case kExifRational:
    case kExifSRational: {
      const std::uint64_t denominator = Little(at + 4, 4);
      if (denominator == 0) return 0;
      return Integer(Little(at, 4), 4, type == kExifSRational) / Integer(denominator, 4, type == kExifSRational);
    }
    case kExifFloat: {
      const auto bits = static_cast<std::uint32_t>(Little(at, 4));
      float v;
      std::memcpy(&v, &bits, 4);
      return static_cast<double>(v);
    }
    case kExifDouble: {
      const std::uint64_t bits = Little(at, 8);
      double v;
      std::memcpy(&v, &bits, 8);
      return v;
    }
    default: return Integer(Little(at, unit), unit, IsSigned(type));
  }
}

// Adds one number in the entry's type and raises count with it, so the two stay in step.
void ExifEntry::AppendNumber(double v) {
  ++count;
  switch (type) {
    case kExifRational:
    case kExifSRational: {
      const bool is_signed = type == kExifSRational;
      std::int64_t numerator = 0, denominator = 1;
      if (!is_signed) v = std::max(v, 0.0);
      // Infinity and NaN are stored as 0/1; a negative number in an unsigned rational has become 0
      // above.
      if (std::isfinite(v))
        NearestFraction(
            v, is_signed ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::uint32_t>::max(),
            numerator, denominator);
      PutLittle(value, static_cast<std::uint64_t>(numerator), 4);
      PutLittle(value, static_cast<std::uint64_t>(denominator), 4);
      return;
    }
    case kExifFloat: {
      const auto f = static_cast<float>(v);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutLittle(value, bits, 4);
      return;
    }
    case kExifDouble: {
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      PutLittle(value, bits, 8);
      return;
    }
    // The fraction is cut off, 3.9 to 3, and the low bytes keep a negative number in two's
    // complement: -1 as a signed short is FF FF.
    default: PutLittle(value, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), ExifTypeSize(type));
  }
}

ExifDirectories ReadExifDirectories(std::span<const std::uint8_t> exif) {
  ExifDirectories directories;
  const BlobReader reader(exif);
  if (!reader.Valid()) return directories;
  std::uint32_t exif_at = 0, gps_at = 0;
  // The main directory comes first because it holds the pointers to the other two; a place still 0
  // means there was none.
  directories.main = reader.Directory(reader.Number(4, 4), &exif_at, &gps_at);
  if (exif_at != 0) directories.exif = reader.Directory(exif_at, nullptr, nullptr);
  if (gps_at != 0) directories.gps = reader.Directory(gps_at, nullptr, nullptr);
  return directories;
}

// Writes the main directory with placeholder pointers, then each non-empty directory after it, and
// puts its offset into its pointer. directories.main must hold no pointer entries of its own, as
// ReadExifDirectories ensures, or the places would no longer match.
std::vector<std::uint8_t> BuildExif(const ExifDirectories& directories) {
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  std::vector<ExifEntry> main = directories.main;
  if (!directories.exif.empty()) main.push_back(Pointer(kExifDirectoryTag));
  if (!directories.gps.empty()) main.push_back(Pointer(kGpsDirectoryTag));
  std::vector<std::size_t> pointers;  // in tag order: Exif, then GPS
  WriteDirectory(out, main, pointers);
  std::vector<std::size_t> none;
  std::size_t next = 0;
  for (const std::vector<ExifEntry>* directory : {&directories.exif, &directories.gps}) {
    if (directory->empty()) continue;
    const std::size_t at = out.size();
    WriteDirectory(out, *directory, none);
    // The loop visits Exif before GPS, the order in which the sorted main directory recorded the
    // places; next moves only for directories written.
    for (std::size_t b = 0; b < 4; ++b) out[pointers[next] + b] = static_cast<std::uint8_t>(at >> (8 * b));
    ++next;
  }
  return out;
}

}  // namespace quorvel
