// TIFF files through libtiff, read from and written to memory, or band by
// band from and to a file (strips of contiguous samples). Greyscale
// (1 to 16 bits, either polarity), palette (1 to 16 bits), RGB (8 and 16
// bits), greyscale and RGB as 32-bit floats from 0 to 1, with or without
// alpha (associated alpha is made unassociated, as the picture holds it)
// are read row by row from strips or tiles, contiguous or in separate
// planes; YCbCr (also inside JPEG compression) goes through
// libtiff's RGBA reader. The ICC profile, XMP packet and IPTC records are
// kept. EXIF information goes between an EXIF blob and TIFF's own places
// for it: the descriptive tags and the orientation in the main directory,
// the rest in the Exif and GPS directories libtiff reads and writes.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <tiffio.h>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/decode_budget.h"
#include "formats/exif_blob.h"
#include "formats/exif_orientation.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_rows.h"
#include "formats/sample_bits.h"

namespace quorvel {

namespace {

// zlib's level 3, as for PNG: much faster than its default for a little
// more size.
constexpr int kDeflateLevel = 3;

// What libtiff reads from or writes to, with a position, as its client
// callbacks see it: bytes in memory, or a file read as libtiff asks and a
// file written as it goes.
struct TiffIo {
  std::span<const std::uint8_t> input;     // reading from memory
  InputFile* input_file = nullptr;         // or from this file
  std::vector<std::uint8_t> output;        // writing into memory
  FileReplacement* output_file = nullptr;  // or into this file
  std::uint64_t written = 0;               // the bytes in output_file
  std::uint64_t at = 0;
  bool writing = false;
  bool file_failed = false;  // reading or writing the file failed
  std::string first_error;
  int errors = 0;  // reported by libtiff so far

  std::uint64_t Size() const {
    if (writing) return output_file != nullptr ? written : output.size();
    return input_file != nullptr ? input_file->Size() : input.size();
  }
};

TiffIo& IoOf(thandle_t handle) { return *static_cast<TiffIo*>(handle); }

tmsize_t ReadIo(thandle_t handle, void* out, tmsize_t count) {
  TiffIo& file = IoOf(handle);
  if (file.writing || count < 0 || file.at >= file.Size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file.Size() - file.at);
  if (file.input_file != nullptr) {
    try {
      const std::size_t got = file.input_file->ReadAt(file.at, {static_cast<std::uint8_t*>(out), n});
      file.at += got;
      return static_cast<tmsize_t>(got);
    } catch (const PlatformError&) {
      file.file_failed = true;
      return -1;
    }
  }
  std::memcpy(out, file.input.data() + file.at, n);
  file.at += n;
  return static_cast<tmsize_t>(n);
}

// Into a file: libtiff appends, now and then past a byte of padding, and
// goes back to fill in where its directory lies.
void WriteIntoFile(TiffIo& file, const std::uint8_t* bytes, std::uint64_t n) {
  static constexpr std::uint8_t kZeros[16] = {};
  while (file.written < file.at) {
    const std::uint64_t gap = std::min<std::uint64_t>(file.at - file.written, sizeof kZeros);
    file.output_file->Write({kZeros, gap});
    file.written += gap;
  }
  const std::uint64_t over = std::min(n, file.written - file.at);  // bytes over what was written
  if (over > 0) file.output_file->WriteAt(file.at, {bytes, over});
  if (n > over) {
    file.output_file->Write({bytes + over, n - over});
    file.written = file.at + n;
  }
}

tmsize_t WriteIo(thandle_t handle, void* data, tmsize_t count) {
  TiffIo& file = IoOf(handle);
  if (!file.writing || count < 0) return 0;
  const std::uint64_t n = static_cast<std::uint64_t>(count);
  if (file.output_file != nullptr) {
    try {
      WriteIntoFile(file, static_cast<const std::uint8_t*>(data), n);
    } catch (const PlatformError&) {
      file.file_failed = true;
      return 0;
    }
    file.at += n;
    return count;
  }
  try {
    if (file.at + n > file.output.size()) file.output.resize(file.at + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(file.output.data() + file.at, data, n);
  file.at += n;
  return count;
}

toff_t SeekIo(thandle_t handle, toff_t offset, int whence) {
  TiffIo& file = IoOf(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = file.at;
  if (whence == SEEK_END) base = file.Size();
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  file.at = base + offset;
  return file.at;
}

int CloseIo(thandle_t) { return 0; }
toff_t SizeOfIo(thandle_t handle) { return IoOf(handle).Size(); }
int NoMapping(thandle_t, void**, toff_t*) { return 0; }
void NoUnmapping(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  TiffIo& file = *static_cast<TiffIo*>(user_data);
  ++file.errors;
  if (file.first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file.first_error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  }
  return 1;  // handled: libtiff prints nothing
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

TiffHandle OpenTiff(TiffIo& file, const char* mode, std::int64_t max_single_allocation) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(max_single_allocation));
  TIFF* tiff = TIFFClientOpenExt("memory", mode, &file, ReadIo, WriteIo, SeekIo, CloseIo, SizeOfIo, NoMapping,
                                 NoUnmapping, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tiff);
}

[[noreturn]] void FailReading(const TiffIo& file, const std::string& fallback) {
  throw PlatformError(ErrorKind::kInvalidBitmap, "TIFF: " + (file.first_error.empty() ? fallback : file.first_error));
}

// What the directory says about the pixels, checked to be a layout the
// row reader handles.
struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;  // per pixel
  std::uint16_t bits = 1;     // per sample
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool colour = false;      // three colour samples, else one grey or palette sample
  bool alpha = false;       // the sample after the colour ones is alpha
  bool associated = false;  // that alpha is premultiplied into the colours
  bool floating = false;    // 32-bit floating-point samples, 0 to 1
};

// Colours premultiplied by their alpha made unassociated, as the picture
// keeps them: c * 255 / a, rounded, at most 255; 0 under full transparency.
void UnpremultiplyRow(std::uint8_t* bgr, const std::uint8_t* alpha, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x, bgr += 3) {
    const std::uint32_t a = alpha[x];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      bgr[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (bgr[c] * 255u + a / 2) / a));
  }
}

// One row of samples, contiguous and packed as the file stores them, turned
// into blue, green, red (and alpha).
class RowConverter {
 public:
  RowConverter(const TiffLayout& layout, std::vector<std::array<std::uint8_t, 3>> palette)
      : layout_(layout), palette_(std::move(palette)) {}

  void Convert(const std::uint8_t* src, std::uint8_t* bgr, std::uint8_t* alpha) const {
    const std::uint32_t colour_samples = layout_.colour ? 3 : 1;
    for (std::uint32_t x = 0; x < layout_.width; ++x, bgr += 3) {
      const std::uint64_t first = std::uint64_t{x} * layout_.samples;
      if (layout_.photometric == PHOTOMETRIC_PALETTE) {
        const std::uint32_t index = Raw(src, first);
        const std::array<std::uint8_t, 3>& rgb = palette_[index < palette_.size() ? index : 0];
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
      } else if (layout_.colour) {
        bgr[0] = Scaled(src, first + 2);
        bgr[1] = Scaled(src, first + 1);
        bgr[2] = Scaled(src, first);
      } else {
        bgr[0] = bgr[1] = bgr[2] = PlaneSample(src, first, true);
      }
      if (alpha != nullptr) alpha[x] = Scaled(src, first + colour_samples);
    }
    if (alpha != nullptr && layout_.associated)
      UnpremultiplyRow(bgr - 3 * std::size_t{layout_.width}, alpha, layout_.width);
  }

  // Sample i of a row of one plane as a byte; grey as the picture shows it.
  std::uint8_t PlaneSample(const std::uint8_t* src, std::uint64_t i, bool grey) const {
    if (layout_.floating) return FloatToByte(src, i, grey && layout_.photometric == PHOTOMETRIC_MINISWHITE);
    std::uint32_t v = Raw(src, i);
    if (grey && layout_.photometric == PHOTOMETRIC_MINISWHITE) v = MaxValue() - v;
    return ToByte(v);
  }

 private:
  std::uint32_t MaxValue() const { return (1u << layout_.bits) - 1; }

  // Sample number i of the row, as stored.
  std::uint32_t Raw(const std::uint8_t* src, std::uint64_t i) const {
    switch (layout_.bits) {
      case 8: return src[i];
      case 16: {
        std::uint16_t v;  // libtiff has put it in the machine's byte order
        std::memcpy(&v, src + 2 * i, 2);
        return v;
      }
      default: {  // 1, 2 or 4 bits, leftmost sample in the high bits
        const std::uint64_t bit = i * layout_.bits;
        return (src[bit / 8] >> (8 - layout_.bits - bit % 8)) & MaxValue();
      }
    }
  }

  std::uint8_t ToByte(std::uint32_t v) const {
    if (layout_.bits == 16) return ReduceTo8Bits(v, 65535);
    return static_cast<std::uint8_t>(v * 255 / MaxValue());
  }

  std::uint8_t Scaled(const std::uint8_t* src, std::uint64_t i) const {
    return layout_.floating ? FloatToByte(src, i, false) : ToByte(Raw(src, i));
  }

  // A floating-point sample held to 0..1 (not a number as 0), to 8 bits
  // rounded; inverted, 1 is black.
  static std::uint8_t FloatToByte(const std::uint8_t* src, std::uint64_t i, bool inverted) {
    float v;  // libtiff has put it in the machine's byte order
    std::memcpy(&v, src + 4 * i, 4);
    v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    if (inverted) v = 1.0f - v;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
  }

  TiffLayout layout_;
  std::vector<std::array<std::uint8_t, 3>> palette_;
};

// The colour map as 8-bit colours. Maps are 16 bits a value; some old
// writers stored 8-bit values in them, recognised by no value above 255.
std::vector<std::array<std::uint8_t, 3>> ReadPalette(TIFF* tiff, std::uint16_t bits) {
  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return {};
  const std::size_t entries = std::size_t{1} << bits;
  bool eight_bit = true;
  for (std::size_t i = 0; i < entries; ++i) eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  std::vector<std::array<std::uint8_t, 3>> palette(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    for (int c = 0; c < 3; ++c) {
      const std::uint16_t v = (c == 0 ? red : c == 1 ? green : blue)[i];
      palette[i][static_cast<std::size_t>(c)] = eight_bit ? static_cast<std::uint8_t>(v) : ReduceTo8Bits(v, 65535);
    }
  }
  return palette;
}

// The bytes in one counted unit of the IPTC tag: libtiff has counted it in
// 4-byte LONGs or in bytes, depending on its version.
std::size_t IptcUnit(TIFF* tiff) {
  const TIFFField* field = TIFFFieldWithTag(tiff, TIFFTAG_RICHTIFFIPTC);
  return field != nullptr ? static_cast<std::size_t>(std::max(TIFFDataWidth(TIFFFieldDataType(field)), 1)) : 4;
}

// ---- EXIF in TIFF's directories ----

// The descriptive tags of EXIF's first directory that TIFF has in its main
// directory too.
constexpr std::array<std::uint16_t, 7> kDescriptiveTags = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
                                                           TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                                                           TIFFTAG_COPYRIGHT};

bool IsReal(std::uint16_t type) {
  return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}
bool IsInteger(std::uint16_t type) {
  return type == TIFF_BYTE || type == TIFF_SBYTE || type == TIFF_SHORT || type == TIFF_SSHORT || type == TIFF_LONG ||
         type == TIFF_SLONG;
}
bool IsBytes(std::uint16_t type) { return type == TIFF_BYTE || type == TIFF_UNDEFINED; }

// How libtiff hands a field's values over in TIFFSetField and TIFFGetField:
// bytes of one value (a rational as a float or a double), 0 for what this
// bridge does not carry (64-bit integers, directory offsets, unknown types).
std::size_t StorageBytes(const TIFFField* field) {
  const auto type = static_cast<std::uint16_t>(TIFFFieldDataType(field));
  const int bytes = TIFFFieldSetGetSize(field);
  if (IsReal(type)) return bytes == 4 || bytes == 8 ? static_cast<std::size_t>(bytes) : 0;
  if (IsInteger(type) || type == TIFF_UNDEFINED)
    return bytes == 1 || bytes == 2 || bytes == 4 ? static_cast<std::size_t>(bytes) : 0;
  return 0;
}

// Value i of the entry laid out as libtiff holds the field's values.
void StoreValue(const ExifEntry& entry, std::uint32_t i, std::uint16_t field_type, std::size_t bytes,
                std::uint8_t* out) {
  if (IsBytes(entry.type) && bytes == 1) {
    *out = entry.value[i];
    return;
  }
  const double v = entry.Number(i);
  if (IsReal(field_type)) {
    if (bytes == 4) {
      const auto f = static_cast<float>(v);
      std::memcpy(out, &f, 4);
    } else {
      std::memcpy(out, &v, 8);
    }
    return;
  }
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
  std::memcpy(out, &bits, bytes);  // the low bytes of a little-endian machine's number
}

// Value i of what libtiff handed over, as a number.
double LoadValue(const std::uint8_t* values, std::uint32_t i, std::uint16_t field_type, std::size_t bytes) {
  const std::uint8_t* at = values + std::size_t{i} * bytes;
  if (IsReal(field_type)) {
    if (bytes == 4) {
      float f;
      std::memcpy(&f, at, 4);
      return static_cast<double>(f);
    }
    double d;
    std::memcpy(&d, at, 8);
    return d;
  }
  const bool is_signed = field_type == TIFF_SBYTE || field_type == TIFF_SSHORT || field_type == TIFF_SLONG;
  switch (bytes) {
    case 1: return is_signed ? static_cast<std::int8_t>(*at) : *at;
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return is_signed ? static_cast<std::int16_t>(v) : v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      return is_signed ? static_cast<std::int32_t>(v) : v;
    }
  }
}

// Gives the entry to the field libtiff knows under its tag, in the directory
// being made; false, setting nothing, when libtiff does not know the tag or
// the entry's type or count does not fit the field.
bool SetExifEntry(TIFF* tiff, const ExifEntry& entry) {
  const TIFFField* field = TIFFFindField(tiff, entry.tag, TIFF_ANY);
  if (field == nullptr || entry.count == 0 || TIFFFieldIsAnonymous(field)) return false;
  const auto type = static_cast<std::uint16_t>(TIFFFieldDataType(field));
  const bool passcount = TIFFFieldPassCount(field) != 0;
  const int write_count = TIFFFieldWriteCount(field);
  if (type == TIFF_ASCII) {
    if (entry.type != kExifAscii) return false;
    const std::string text(entry.value.begin(), std::find(entry.value.begin(), entry.value.end(), 0));
    // Text of a fixed length (an image's unique id) is read by libtiff only
    // at that length.
    if (write_count > 1 && text.size() + 1 != static_cast<std::size_t>(write_count)) return false;
    if (passcount) return TIFFSetField(tiff, entry.tag, static_cast<std::uint32_t>(text.size() + 1), text.c_str()) != 0;
    return TIFFSetField(tiff, entry.tag, text.c_str()) != 0;
  }
  const std::size_t bytes = StorageBytes(field);
  const bool fits = (IsReal(type) && (IsReal(entry.type) || IsInteger(entry.type))) ||
                    (IsInteger(type) && IsInteger(entry.type)) || (type == TIFF_UNDEFINED && IsBytes(entry.type));
  if (bytes == 0 || !fits) return false;
  std::vector<std::uint8_t> values(std::size_t{entry.count} * bytes);
  for (std::uint32_t i = 0; i < entry.count; ++i) StoreValue(entry, i, type, bytes, &values[i * bytes]);
  if (passcount) {
    if (write_count != TIFF_VARIABLE2 && entry.count > 0xFFFF) return false;
    return TIFFSetField(tiff, entry.tag, entry.count, values.data()) != 0;
  }
  if (write_count == 1) {
    if (entry.count != 1) return false;
    if (IsReal(type)) return TIFFSetField(tiff, entry.tag, LoadValue(values.data(), 0, type, bytes)) != 0;
    return TIFFSetField(
               tiff, entry.tag,
               static_cast<std::uint32_t>(static_cast<std::int64_t>(LoadValue(values.data(), 0, type, bytes)))) != 0;
  }
  if (entry.count != static_cast<std::uint32_t>(std::max(write_count, 1))) return false;
  return TIFFSetField(tiff, entry.tag, values.data()) != 0;
}

// SetExifEntry with what libtiff reports about a refused entry forgotten:
// an entry left out does not fail the save.
bool SetExifEntryQuietly(TIFF* tiff, TiffIo& file, const ExifEntry& entry) {
  const std::string first_error = file.first_error;
  const int errors = file.errors;
  if (SetExifEntry(tiff, entry)) return true;
  file.first_error = first_error;
  file.errors = errors;
  return false;
}

// Writes the entries as a directory of the kind create makes, ahead of the
// picture's own directory (which is then begun afresh). Its offset, or 0
// when libtiff took none of the entries.
std::uint64_t WriteExifDirectory(TIFF* tiff, TiffIo& file, int (*create)(TIFF*),
                                 const std::vector<ExifEntry>& entries) {
  if (entries.empty() || create(tiff) != 0) return 0;
  int taken = 0;
  for (const ExifEntry& entry : entries) taken += SetExifEntryQuietly(tiff, file, entry) ? 1 : 0;
  std::uint64_t offset = 0;
  if (taken > 0 && !TIFFWriteCustomDirectory(tiff, &offset)) offset = 0;
  TIFFFreeDirectory(tiff);
  TIFFCreateDirectory(tiff);
  return offset;
}

// The entry libtiff holds under the tag in the directory read last, if this
// bridge carries its field.
std::optional<ExifEntry> GetExifEntry(TIFF* tiff, std::uint32_t tag) {
  const TIFFField* field = TIFFFieldWithTag(tiff, tag);
  if (field == nullptr || tag > 0xFFFF) return std::nullopt;
  const auto type = static_cast<std::uint16_t>(TIFFFieldDataType(field));
  const bool passcount = TIFFFieldPassCount(field) != 0;
  const int read_count = TIFFFieldReadCount(field);
  ExifEntry entry{static_cast<std::uint16_t>(tag), type, 0, {}};
  if (type == TIFF_ASCII) {
    const char* text = nullptr;
    std::uint32_t count32 = 0;
    std::uint16_t count16 = 0;
    const int got = !passcount                     ? TIFFGetField(tiff, tag, &text)
                    : read_count == TIFF_VARIABLE2 ? TIFFGetField(tiff, tag, &count32, &text)
                                                   : TIFFGetField(tiff, tag, &count16, &text);
    if (!got || text == nullptr) return std::nullopt;
    const std::size_t length = passcount ? strnlen(text, std::max<std::uint32_t>(count32, count16)) : std::strlen(text);
    entry.value.assign(text, text + length);
    entry.value.push_back(0);
    entry.count = static_cast<std::uint32_t>(entry.value.size());
    return entry;
  }
  const std::size_t bytes = StorageBytes(field);
  if (bytes == 0) return std::nullopt;
  alignas(8) std::uint8_t single[8] = {};
  const void* values = nullptr;
  std::uint32_t count = 1;
  if (passcount) {
    std::uint16_t count16 = 0;
    const int got = read_count == TIFF_VARIABLE2 ? TIFFGetField(tiff, tag, &count, &values)
                                                 : TIFFGetField(tiff, tag, &count16, &values);
    if (read_count != TIFF_VARIABLE2) count = count16;
    if (!got) return std::nullopt;
  } else if (read_count == 1) {
    if (!TIFFGetField(tiff, tag, single)) return std::nullopt;
    values = single;
  } else {
    if (!TIFFGetField(tiff, tag, &values)) return std::nullopt;
    count = read_count > 1 ? static_cast<std::uint32_t>(read_count) : 1;
  }
  if (values == nullptr || count == 0) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(values);
  if (IsBytes(type) && bytes == 1) {
    entry.value.assign(data, data + count);
    entry.count = count;
  } else {
    for (std::uint32_t i = 0; i < count; ++i) entry.AppendNumber(LoadValue(data, i, type, bytes));
  }
  return entry;
}

// Every entry of the directory read last that this bridge carries.
std::vector<ExifEntry> GetExifEntries(TIFF* tiff) {
  std::vector<ExifEntry> entries;
  const int count = TIFFGetTagListCount(tiff);
  for (int i = 0; i < count; ++i) {
    if (std::optional<ExifEntry> entry = GetExifEntry(tiff, TIFFGetTagListEntry(tiff, i)))
      entries.push_back(std::move(*entry));
  }
  return entries;
}

// The EXIF blob of the main directory's orientation and descriptive tags and
// the Exif and GPS directories it points to; empty when there is nothing
// of these (or only orientation 1). Read last: it leaves libtiff in
// another directory.
std::vector<std::uint8_t> ReadExif(TIFF* tiff) {
  ExifDirectories directories;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation >= 2 && orientation <= 8) {
    directories.main.push_back({TIFFTAG_ORIENTATION, kExifShort, 0, {}});
    directories.main.back().AppendNumber(orientation);
  }
  for (const std::uint16_t tag : kDescriptiveTags) {
    if (std::optional<ExifEntry> entry = GetExifEntry(tiff, tag)) directories.main.push_back(std::move(*entry));
  }
  std::uint64_t exif_offset = 0, gps_offset = 0;
  TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif_offset);
  TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps_offset);
  if (exif_offset != 0 && TIFFReadEXIFDirectory(tiff, exif_offset)) directories.exif = GetExifEntries(tiff);
  if (gps_offset != 0 && TIFFReadGPSDirectory(tiff, gps_offset)) directories.gps = GetExifEntries(tiff);
  if (directories.main.empty() && directories.exif.empty() && directories.gps.empty()) return {};
  return BuildExif(directories);
}

Metadata ReadMetadata(TIFF* tiff) {
  Metadata metadata;
  metadata.source_format = PictureFormat::kTiff;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  metadata.lossless = compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG;
  std::uint32_t size = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) && data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    metadata.icc.assign(bytes, bytes + size);
  }
  if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &data) && data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    metadata.xmp.assign(bytes, bytes + size);
  }
  std::uint32_t iptc_count = 0;
  if (TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &iptc_count, &data) && data != nullptr && iptc_count < (1u << 28)) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    metadata.iptc.assign(bytes, bytes + std::size_t{iptc_count} * IptcUnit(tiff));
  }
  metadata.exif = ReadExif(tiff);
  return metadata;
}

// Rows from strips, read one scan line at a time; a row that cannot be
// read ends the reading (the rest stays black, as in a file that ends early).
// Each reader returns false when it stopped before the last row.
bool ReadStripRows(TIFF* tiff, const RowConverter& converter, PixelImage& image) {
  const auto row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
  CheckWorkBuffer("TIFF", "a row", row_bytes, std::int64_t{image.Width()} * image.Height());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    if (TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
    std::uint8_t* alpha = image.HasAlpha() ? image.Alpha() + std::size_t(y) * std::size_t(image.Width()) : nullptr;
    converter.Convert(row.data(), image.Row(y), alpha);
  }
  return true;
}

// Rows from tiles, one band of tiles across the picture at a time.
bool ReadTileRows(TIFF* tiff, const TiffLayout& layout, const RowConverter& converter, PixelImage& image) {
  std::uint32_t tile_width = 0, tile_height = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  const std::uint64_t tile_row_bytes = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff));
  const std::uint64_t tiles_across = (layout.width + tile_width - 1) / tile_width;
  const std::uint64_t band_row_bytes = tiles_across * tile_row_bytes;
  const std::int64_t pixels = std::int64_t{image.Width()} * image.Height();
  const auto tile_bytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff));
  CheckWorkBuffer("TIFF", "a tile", tile_bytes, pixels);
  if (tile_height > 0 && band_row_bytes > std::numeric_limits<std::uint64_t>::max() / tile_height)
    CheckWorkBuffer("TIFF", "a band of tiles", std::numeric_limits<std::uint64_t>::max(), pixels);
  CheckWorkBuffer("TIFF", "a band of tiles", band_row_bytes * tile_height, pixels);
  std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_bytes));
  std::vector<std::uint8_t> band(static_cast<std::size_t>(band_row_bytes * tile_height));
  for (std::uint32_t top = 0; top < layout.height; top += tile_height) {
    for (std::uint64_t t = 0; t < tiles_across; ++t) {
      const auto left = static_cast<std::uint32_t>(t * tile_width);
      if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return false;
      for (std::uint32_t r = 0; r < tile_height; ++r)
        std::memcpy(&band[r * band_row_bytes + t * tile_row_bytes], &tile[r * tile_row_bytes], tile_row_bytes);
    }
    for (std::uint32_t r = 0; r < tile_height && top + r < layout.height; ++r) {
      const auto y = static_cast<std::int32_t>(top + r);
      std::uint8_t* alpha = image.HasAlpha() ? image.Alpha() + std::size_t(y) * std::size_t(image.Width()) : nullptr;
      converter.Convert(&band[r * band_row_bytes], image.Row(y), alpha);
    }
  }
  return true;
}

// Samples of one plane, count of them from column left of row y on, put in
// their places in the picture.
void StorePlaneSamples(const TiffLayout& layout, const RowConverter& converter, std::uint16_t plane,
                       const std::uint8_t* samples, std::uint32_t left, std::uint32_t count, std::int32_t y,
                       PixelImage& image) {
  const std::uint16_t colour_samples = layout.colour ? 3 : 1;
  if (plane == colour_samples) {
    std::uint8_t* alpha = image.Alpha() + std::size_t(y) * std::size_t(image.Width()) + left;
    for (std::uint32_t x = 0; x < count; ++x) alpha[x] = converter.PlaneSample(samples, x, false);
    return;
  }
  std::uint8_t* bgr = image.Row(y) + 3 * std::size_t{left};
  for (std::uint32_t x = 0; x < count; ++x, bgr += 3) {
    const std::uint8_t v = converter.PlaneSample(samples, x, !layout.colour);
    if (layout.colour)
      bgr[2 - plane] = v;
    else
      bgr[0] = bgr[1] = bgr[2] = v;
  }
}

// Separate planes, one plane after the other (so each plane's strips are
// read in order, never going back), from strips or tiles.
bool ReadPlanes(TIFF* tiff, const TiffLayout& layout, const RowConverter& converter, PixelImage& image) {
  const std::int64_t pixels = std::int64_t{image.Width()} * image.Height();
  const std::uint16_t planes = layout.colour ? (layout.alpha ? 4 : 3) : (layout.alpha ? 2 : 1);
  const std::size_t sample_bytes = layout.bits / 8;
  bool whole = true;
  if (TIFFIsTiled(tiff)) {
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const auto tile_bytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff));
    CheckWorkBuffer("TIFF", "a tile", tile_bytes, pixels);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_bytes));
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t top = 0; top < layout.height; top += tile_height) {
        for (std::uint32_t left = 0; left < layout.width; left += tile_width) {
          if (TIFFReadTile(tiff, tile.data(), left, top, 0, plane) < 0) {
            whole = false;
            continue;
          }
          const std::uint32_t count = std::min(tile_width, layout.width - left);
          for (std::uint32_t r = 0; r < tile_height && top + r < layout.height; ++r)
            StorePlaneSamples(layout, converter, plane, &tile[r * tile_width * sample_bytes], left, count,
                              static_cast<std::int32_t>(top + r), image);
        }
      }
    }
  } else {
    const auto row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff));
    CheckWorkBuffer("TIFF", "a row", row_bytes, pixels);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::int32_t y = 0; y < image.Height(); ++y) {
        if (TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), plane) < 0) {
          whole = false;
          break;
        }
        StorePlaneSamples(layout, converter, plane, row.data(), 0, layout.width, y, image);
      }
    }
  }
  const std::size_t width = static_cast<std::size_t>(image.Width());
  if (layout.alpha && layout.associated) {
    for (std::int32_t y = 0; y < image.Height(); ++y)
      UnpremultiplyRow(image.Row(y), image.Alpha() + std::size_t(y) * width, width);
  }
  return whole;
}

// libtiff's RGBA reader, for YCbCr (also inside JPEG compression).
// It is asked for the file's own orientation, so that it turns nothing (the
// picture-file layer turns the picture upright, once); it premultiplies
// alpha, which is undone here. It goes on past strips it cannot read:
// false when libtiff reported such an error.
bool ReadThroughRgba(TIFF* tiff, TiffIo& file, PixelImage& image) {
  const std::size_t width = static_cast<std::size_t>(image.Width());
  CheckWorkBuffer("TIFF", "an RGBA raster", 4 * width * static_cast<std::size_t>(image.Height()),
                  std::int64_t{image.Width()} * image.Height());
  std::vector<std::uint32_t> raster(width * static_cast<std::size_t>(image.Height()));
  const int errors_before = file.errors;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  if (!TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(image.Width()),
                                 static_cast<std::uint32_t>(image.Height()), raster.data(), orientation, 0))
    FailReading(file, "cannot read the picture");
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    std::uint8_t* bgr = image.Row(y);
    const std::uint32_t* src = &raster[std::size_t(y) * width];
    for (std::size_t x = 0; x < width; ++x, bgr += 3) {
      bgr[0] = static_cast<std::uint8_t>(TIFFGetB(src[x]));
      bgr[1] = static_cast<std::uint8_t>(TIFFGetG(src[x]));
      bgr[2] = static_cast<std::uint8_t>(TIFFGetR(src[x]));
      if (image.HasAlpha()) image.Alpha()[std::size_t(y) * width + x] = static_cast<std::uint8_t>(TIFFGetA(src[x]));
    }
    if (image.HasAlpha()) UnpremultiplyRow(image.Row(y), image.Alpha() + std::size_t(y) * width, width);
  }
  return file.errors == errors_before;
}

// The kind of the first extra sample after the colour ones, if it is alpha.
std::optional<std::uint16_t> AlphaAfter(TIFF* tiff, std::uint16_t samples, std::uint16_t colour_samples) {
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (samples <= colour_samples || !TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) || extra_count == 0)
    return std::nullopt;
  if (extra[0] != EXTRASAMPLE_ASSOCALPHA && extra[0] != EXTRASAMPLE_UNASSALPHA) return std::nullopt;
  return extra[0];
}

// How a TIFF's pixels are stored, checked to be a kind it can be read as.
struct TiffKind {
  TiffLayout layout;
  bool tiled = false;
  bool by_rows = false;    // contiguous samples, row by row
  bool by_planes = false;  // separate planes of whole-byte samples
  // else YCbCr, through libtiff's RGBA reader
  std::vector<std::array<std::uint8_t, 3>> palette;
};

// Throws PlatformError (invalid bitmap) for a kind that cannot be read.
TiffKind ReadKind(TIFF* tiff, const TiffIo& file, std::uint64_t byte_size, std::int64_t max_pixels) {
  TiffLayout layout;
  std::uint16_t planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) || layout.width == 0 || layout.height == 0)
    FailReading(file, "no picture size");
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
    layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  CheckDeclaredPixels("TIFF", layout.width, layout.height, byte_size, kTiffPixelsPerByte, max_pixels);

  const bool unsigned_samples = sample_format == SAMPLEFORMAT_UINT || sample_format == SAMPLEFORMAT_VOID;
  layout.floating = sample_format == SAMPLEFORMAT_IEEEFP && layout.bits == 32;
  const bool whole_bytes = layout.floating || (unsigned_samples && (layout.bits == 8 || layout.bits == 16));
  const bool small_bits = unsigned_samples && (layout.bits == 1 || layout.bits == 2 || layout.bits == 4);
  layout.colour = layout.photometric == PHOTOMETRIC_RGB;
  const std::uint16_t colour_samples = layout.colour ? 3 : 1;
  const std::optional<std::uint16_t> alpha_kind = AlphaAfter(tiff, layout.samples, colour_samples);
  layout.alpha = alpha_kind.has_value();
  layout.associated = alpha_kind == EXTRASAMPLE_ASSOCALPHA;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  // Separate planes of whole-byte samples: read plane by plane.
  const bool readable_by_planes =
      planar == PLANARCONFIG_SEPARATE && whole_bytes && layout.samples >= colour_samples &&
      (layout.colour || layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE);
  const bool readable_by_rows =
      planar == PLANARCONFIG_CONTIG && layout.samples >= colour_samples &&
      ((layout.colour && whole_bytes) ||
       ((layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE) &&
        (whole_bytes || small_bits)) ||
       (layout.photometric == PHOTOMETRIC_PALETTE && !layout.floating && (whole_bytes || small_bits)));
  // YCbCr (also inside JPEG compression) and separate 8-bit planes: exact
  // through the RGBA reader. CMYK and the rest cannot honestly become RGB.
  const bool readable_as_rgba = unsigned_samples && layout.bits == 8 && layout.photometric == PHOTOMETRIC_YCBCR;
  if (!readable_by_rows && !readable_by_planes && !readable_as_rgba)
    throw PlatformError(ErrorKind::kInvalidBitmap,
                        "TIFF: unsupported kind of picture (photometric " + std::to_string(layout.photometric) + ", " +
                            std::to_string(layout.samples) + " samples of " + std::to_string(layout.bits) + " bits)");
  TiffKind kind{layout, tiled, readable_by_rows, readable_by_planes, {}};
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    kind.palette = ReadPalette(tiff, layout.bits);
    if (kind.palette.empty()) FailReading(file, "palette picture without a colour map");
  }
  return kind;
}

// libtiff's buffers for a picture of at most max_pixels: no single one needs
// more than a 16-bit RGBA picture.
std::int64_t MaxTiffAllocation(std::int64_t max_pixels) {
  return std::min<std::int64_t>(max_pixels * 8, std::numeric_limits<std::int32_t>::max());
}

// A TIFF file's rows read strip by strip as TopFirstRowReader asks for
// them, for contiguous samples without alpha in strips; the same rows,
// facts and metadata as DecodeTiff.
class TiffRowReader final : public TopFirstRowReader {
 public:
  TiffRowReader(std::unique_ptr<InputFile> file, std::int64_t max_pixels) : file_(std::move(file)) {
    io_.input_file = file_.get();
    tiff_ = OpenTiff(io_, "rm", MaxTiffAllocation(max_pixels));
    if (!tiff_) FailOpening("cannot read the header");
    TiffKind kind = ReadKind(tiff_.get(), io_, file_->Size(), max_pixels);
    if (!kind.by_rows || kind.tiled || kind.layout.alpha) return;
    width_ = static_cast<std::int32_t>(kind.layout.width);
    height_ = static_cast<std::int32_t>(kind.layout.height);
    const auto row_bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff_.get()));
    CheckWorkBuffer("TIFF", "a row", row_bytes, std::int64_t{width_} * height_);
    row_.resize(static_cast<std::size_t>(row_bytes));
    converter_.emplace(kind.layout, std::move(kind.palette));
    // The Exif directories are read aside; the picture's is read again.
    metadata_ = ReadMetadata(tiff_.get());
    if (!TIFFSetDirectory(tiff_.get(), 0)) FailOpening("cannot read the directory again");
  }

  bool Streamable() const { return converter_.has_value(); }

 private:
  [[noreturn]] void FailOpening(const std::string& fallback) const {
    if (io_.file_failed) throw PlatformError(ErrorKind::kStreamReadError);
    FailReading(io_, fallback);
  }

  // A row that cannot be read ends the reading: it and the rest stay black.
  void ReadNextRows(std::int32_t count, std::uint8_t* out) override {
    const auto row_size = static_cast<std::size_t>(3 * std::int64_t{width_});
    const std::int32_t first = NextRow();
    for (std::int32_t y = first; y < first + count; ++y, out += row_size) {
      if (!facts_.ended_early && TIFFReadScanline(tiff_.get(), row_.data(), static_cast<std::uint32_t>(y), 0) < 0) {
        if (io_.file_failed) throw PlatformError(ErrorKind::kStreamReadError);
        facts_.ended_early = true;
      }
      if (facts_.ended_early)
        std::memset(out, 0, row_size);
      else
        converter_->Convert(row_.data(), out, nullptr);
    }
  }

  std::unique_ptr<InputFile> file_;
  TiffIo io_;
  TiffHandle tiff_;
  std::optional<RowConverter> converter_;
  std::vector<std::uint8_t> row_;
};

// Writes the TIFF file EncodeTiff gives, a band of rows at a time, into
// memory or into a file.
class TiffEncoder {
 public:
  void Start(TiffIo& io, std::int32_t width, std::int32_t height, bool alpha, const Metadata& metadata) {
    io_ = &io;
    io.writing = true;
    width_ = width;
    tiff_ = OpenTiff(io, "w", std::numeric_limits<std::int32_t>::max());
    if (!tiff_) Fail();

    // The Exif and GPS directories are written first: making one puts the
    // picture's directory aside.
    ExifDirectories exif;
    if (ExifIsWellFormed(metadata.exif)) exif = ReadExifDirectories(metadata.exif);
    const std::uint64_t exif_offset = WriteExifDirectory(tiff_.get(), *io_, TIFFCreateEXIFDirectory, exif.exif);
    const std::uint64_t gps_offset = WriteExifDirectory(tiff_.get(), *io_, TIFFCreateGPSDirectory, exif.gps);

    samples_ = alpha ? 4 : 3;
    TIFFSetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff_.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff_.get(), TIFFTAG_SAMPLESPERPIXEL, samples_);
    TIFFSetField(tiff_.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff_.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff_.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff_.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff_.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff_.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff_.get(), TIFFTAG_ZIPQUALITY, kDeflateLevel);
    TIFFSetField(tiff_.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff_.get(), 0));
    if (alpha) {
      const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff_.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (const ExifEntry& entry : exif.main) {
      if (std::find(kDescriptiveTags.begin(), kDescriptiveTags.end(), entry.tag) != kDescriptiveTags.end())
        SetExifEntryQuietly(tiff_.get(), *io_, entry);
    }
    if (exif_offset != 0) TIFFSetField(tiff_.get(), TIFFTAG_EXIFIFD, exif_offset);
    if (gps_offset != 0) TIFFSetField(tiff_.get(), TIFFTAG_GPSIFD, gps_offset);
    if (!metadata.icc.empty())
      TIFFSetField(tiff_.get(), TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata.icc.size()),
                   metadata.icc.data());
    if (!metadata.xmp.empty())
      TIFFSetField(tiff_.get(), TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.xmp.size()),
                   metadata.xmp.data());
    std::vector<std::uint8_t> iptc = metadata.iptc;
    const std::size_t unit = IptcUnit(tiff_.get());
    iptc.resize((iptc.size() + unit - 1) / unit * unit, 0);  // whole units, as the tag is counted
    if (!iptc.empty())
      TIFFSetField(tiff_.get(), TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(iptc.size() / unit), iptc.data());
    row_.resize(std::size_t{samples_} * static_cast<std::size_t>(width));
  }

  // count rows of blue, green, red (3 x width bytes a row, one after
  // another), with alpha (width bytes a row) when started with it.
  void WriteRows(const std::uint8_t* bgr, const std::uint8_t* alpha, std::int32_t count) {
    const auto width = static_cast<std::size_t>(width_);
    for (std::int32_t r = 0; r < count; ++r, ++next_row_) {
      for (std::size_t x = 0; x < width; ++x, bgr += 3) {
        std::uint8_t* out = &row_[samples_ * x];
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
        if (samples_ == 4) out[3] = alpha[x];
      }
      if (samples_ == 4) alpha += width;
      if (TIFFWriteScanline(tiff_.get(), row_.data(), static_cast<std::uint32_t>(next_row_), 0) < 0) Fail();
    }
  }

  void Finish() {
    if (!TIFFWriteDirectory(tiff_.get())) Fail();
    tiff_.reset();
    if (!io_->first_error.empty() || io_->file_failed) Fail();
  }

 private:
  [[noreturn]] void Fail() const {
    if (io_->file_failed) throw PlatformError(ErrorKind::kStreamWriteError);
    throw PlatformError(ErrorKind::kStreamWriteError,
                        "TIFF: " + (io_->first_error.empty() ? std::string("cannot write") : io_->first_error));
  }

  TiffIo* io_ = nullptr;
  TiffHandle tiff_;
  std::int32_t width_ = 0;
  std::uint16_t samples_ = 3;
  std::int32_t next_row_ = 0;
  std::vector<std::uint8_t> row_;
};

class TiffRowWriter final : public TopFirstRowWriter {
 public:
  TiffRowWriter(const std::string& file_name, std::int32_t width, std::int32_t height, const Metadata& metadata,
                const std::string& output_root)
      : TopFirstRowWriter(file_name, height, output_root) {
    io_.output_file = &File();
    encoder_.Start(io_, width, height, false, metadata);
  }

 private:
  void WriteNextRows(std::int32_t count, const std::uint8_t* rows) override {
    encoder_.WriteRows(rows, nullptr, count);
  }
  void FinishEncoding() override { encoder_.Finish(); }

  TiffIo io_;
  TiffEncoder encoder_;
};

}  // namespace

PixelImage DecodeTiff(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  TiffIo file;
  file.input = bytes;
  const TiffHandle tiff = OpenTiff(file, "rm", MaxTiffAllocation(max_pixels));
  if (!tiff) FailReading(file, "cannot read the header");
  TiffKind kind = ReadKind(tiff.get(), file, bytes.size(), max_pixels);
  const TiffLayout& layout = kind.layout;

  PixelImage image;
  image.SetSize(static_cast<std::int32_t>(layout.width), static_cast<std::int32_t>(layout.height));
  if (layout.alpha) image.AddAlpha();
  bool whole = true;
  if (kind.by_rows) {
    const RowConverter converter(layout, std::move(kind.palette));
    if (kind.tiled)
      whole = ReadTileRows(tiff.get(), layout, converter, image);
    else
      whole = ReadStripRows(tiff.get(), converter, image);
  } else if (kind.by_planes) {
    whole = ReadPlanes(tiff.get(), layout, RowConverter(layout, {}), image);
  } else {
    whole = ReadThroughRgba(tiff.get(), file, image);
  }
  FileFacts facts;
  facts.ended_early = !whole;
  image.SetFacts(std::move(facts));
  image.SetMetadata(ReadMetadata(tiff.get()));
  return image;
}

std::vector<std::uint8_t> EncodeTiff(const PixelImage& image, const EncodeOptions& options) {
  TiffIo file;
  TiffEncoder encoder;
  encoder.Start(file, image.Width(), image.Height(), image.HasAlpha(), MetadataToWrite(image.GetMetadata(), options));
  encoder.WriteRows(image.Data(), image.Alpha(), image.Height());
  encoder.Finish();
  return std::move(file.output);
}

std::unique_ptr<PictureRowReader> OpenTiffRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels) {
  auto reader = std::make_unique<TiffRowReader>(std::move(file), max_pixels);
  if (!reader->Streamable()) return nullptr;
  return reader;
}

std::unique_ptr<PictureRowWriter> CreateTiffRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                 const Metadata& metadata, const std::string& output_root) {
  // Its writer goes back in the file, which a FIFO or device does not allow.
  struct stat target {};
  if (::stat(file_name.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return nullptr;
  return std::make_unique<TiffRowWriter>(file_name, width, height, metadata, output_root);
}

}  // namespace quorvel
