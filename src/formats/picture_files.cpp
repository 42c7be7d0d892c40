#include "formats/picture_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/decode_budget.h"
#include "formats/exif_orientation.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_formats.h"
#include "formats/picture_rows.h"

namespace quorvel {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The major brands of HEIF files: HEVC stills and sequences, AVIF, and the
// generic image brands.
bool IsHeifBrand(std::span<const std::uint8_t> bytes) {
  constexpr std::array<std::string_view, 10> kBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                        "hevx", "mif1", "msf1", "avif", "avis"};
  return std::any_of(kBrands.begin(), kBrands.end(),
                     [&](std::string_view brand) { return StartsWith(bytes, 8, brand); });
}

std::string Extension(const std::string& file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  const std::size_t dot = file_name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return file_name.substr(dot + 1);
}

// A file's first bytes: enough for every format's magic bytes.
struct FileHead {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t size = 0;

  std::span<const std::uint8_t> Bytes() const { return std::span(bytes).first(size); }
};

FileHead ReadHead(InputFile& file) {
  FileHead head;
  head.size = file.ReadAt(0, head.bytes);
  return head;
}

// A BMP holds no metadata, but it is coded without loss.
PixelImage MarkedAsBitmap(PixelImage image) {
  Metadata bitmap;
  bitmap.lossless = true;
  image.SetMetadata(std::move(bitmap));
  return image;
}

// The EXIF orientation a decoded width x height photo is to be turned by
// (1: none), its metadata made what the upright picture carries: EXIF that
// other readers would fail on dropped, and for a picture left as it is, the
// EXIF fitted to it. (A turned picture's EXIF is fitted once it is turned.)
int FitMetadataToUpright(Metadata& metadata, std::int32_t width, std::int32_t height) {
  if (metadata.exif.empty()) return 1;
  if (!ExifIsWellFormed(metadata.exif)) {
    // Copied on, it would make other readers fail; it means nothing here.
    metadata.exif.clear();
    return 1;
  }
  // libheif has already applied the container's rotation and mirroring,
  // which is what a HEIF's EXIF orientation describes too.
  const bool already_upright =
      metadata.source_format == PictureFormat::kHeif || metadata.source_format == PictureFormat::kAvif;
  const int orientation = already_upright ? 1 : ExifOrientation(metadata.exif);
  if (orientation == 1) FitExifToUprightPicture(metadata.exif, width, height, ExifOrientation(metadata.exif) != 1);
  return orientation;
}

// Decodes a photo format, then stands the picture upright by its EXIF
// orientation and sets that tag to 1.
PixelImage DecodePhoto(std::span<const std::uint8_t> bytes, PictureFormat format, std::int64_t max_pixels) {
  PixelImage image;
  switch (format) {
    case PictureFormat::kJpeg: image = DecodeJpeg(bytes, max_pixels); break;
    case PictureFormat::kPng: image = DecodePng(bytes, max_pixels); break;
    case PictureFormat::kTiff: image = DecodeTiff(bytes, max_pixels); break;
    case PictureFormat::kWebp: image = DecodeWebp(bytes, max_pixels); break;
    case PictureFormat::kHeif:
    case PictureFormat::kAvif: image = DecodeHeif(bytes, max_pixels); break;
    case PictureFormat::kBmp: return DecodeBmp(bytes, max_pixels);
  }

  Metadata metadata = image.GetMetadata();
  const int orientation = FitMetadataToUpright(metadata, image.Width(), image.Height());
  TurnUpright(image, orientation);
  if (orientation != 1) FitExifToUprightPicture(metadata.exif, image.Width(), image.Height(), true);
  image.SetMetadata(std::move(metadata));
  return image;
}
}  // namespace

PictureFormat SniffPictureFormat(std::span<const std::uint8_t> bytes) {
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
  if (StartsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return PictureFormat::kPng;
  // Classic TIFF and BigTIFF, in either byte order.
  if (StartsWith(bytes, 0, std::string_view("II*\0", 4)) || StartsWith(bytes, 0, std::string_view("MM\0*", 4)) ||
      StartsWith(bytes, 0, std::string_view("II+\0", 4)) || StartsWith(bytes, 0, std::string_view("MM\0+", 4)))
    return PictureFormat::kTiff;
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return PictureFormat::kWebp;
  if (StartsWith(bytes, 4, "ftyp") && IsHeifBrand(bytes)) return PictureFormat::kHeif;
  return PictureFormat::kBmp;
}

PictureFormat PictureFormatFromName(const std::string& file_name) {
  const PictureFormatEntry* entry = EntryOfExtension(Extension(file_name));
  return entry != nullptr ? entry->format : PictureFormat::kBmp;
}

PixelImage DecodePicture(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  const PictureFormat format = SniffPictureFormat(bytes);
  try {
    if (format == PictureFormat::kBmp) return MarkedAsBitmap(DecodeBmp(bytes, max_pixels));
    return DecodePhoto(bytes, format, max_pixels);
  } catch (const std::bad_alloc&) {
    throw PlatformError(ErrorKind::kOutOfMemory, "not enough memory to decode the picture");
  }
}

std::vector<std::uint8_t> EncodePicture(const PixelImage& image, PictureFormat format, const EncodeOptions& options) {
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

namespace {

// Why a BMP-reader message without a reason of its own was raised.
std::string BmpReason(const PlatformError& error, std::span<const std::uint8_t> head) {
  if (!StartsWith(head, 0, "BM")) return "neither a BMP file nor a photo format";
  if (error.Kind() == ErrorKind::kStreamReadError) return "BMP: the file ends inside its header, colour table or masks";
  if (error.Kind() == ErrorKind::kInvalidBitmap) return "BMP: a header this reader does not take";
  return "BMP";
}

// Why a message without a reason of its own was raised.
std::string Reason(const PlatformError& error, PictureFormat format, std::span<const std::uint8_t> head) {
  if (error.Kind() == ErrorKind::kOutOfMemory)
    return "the picture is larger than the limit of " + std::to_string(PixelImage::kMaxPixels) + " pixels";
  if (format == PictureFormat::kBmp) return BmpReason(error, head);
  return "decoding";
}

// A library's reason on one line, as the command line shows it.
std::string OnOneLine(std::string reason) {
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return reason;
}

}  // namespace

void LoadPictureFile(PixelImage& picture, const std::string& file_name) {
  // Everything is decoded into a new picture first: a failed load leaves
  // the one given as it was.
  InputFile file(file_name);
  const FileHead head = ReadHead(file);
  const std::span<const std::uint8_t> head_bytes = head.Bytes();
  const PictureFormat format = SniffPictureFormat(head_bytes);
  // From here on every failure carries its reason, so that the command line
  // can name the file.
  try {
    if (format == PictureFormat::kBmp) {
      // BMP rows are read straight into the picture, only the bytes they need.
      picture = MarkedAsBitmap(ReadBmpFile(file));
      return;
    }
    // Photo files are compressed: read whole, then decoded.
    if (file.Size() > kMaxWholeFileBytes)
      throw PlatformError(ErrorKind::kOutOfMemory, "a photo file of " + std::to_string(file.Size()) +
                                                       " bytes is larger than the " +
                                                       std::to_string(kMaxWholeFileBytes >> 20) + " MiB read at once");
    std::vector<std::uint8_t> bytes(file.Size());
    bytes.resize(file.ReadAt(0, bytes));
    picture = DecodePhoto(bytes, format, PixelImage::kMaxPixels);
  } catch (const PlatformError& error) {
    if (!error.Detail().empty()) throw error.WithDetail(OnOneLine(error.Detail()));
    throw error.WithDetail(Reason(error, format, head_bytes));
  } catch (const std::bad_alloc&) {
    throw PlatformError(ErrorKind::kOutOfMemory, "not enough memory to decode the picture");
  }
}

void SavePictureFile(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options,
                     const std::string& output_root) {
  const PictureFormat format = PictureFormatFromName(file_name);
  // BMP rows go out straight from the picture, without a whole-file buffer.
  if (format == PictureFormat::kBmp) {
    WriteBmpFile(picture, file_name, output_root);
    return;
  }
  WriteFileReplacing(file_name, EncodePicture(picture, format, options), output_root);
}

void TopFirstRowReader::ReadRows(std::int32_t first, std::int32_t count, std::uint8_t* out) {
  if (first != next_) throw std::logic_error("PictureRowReader: bands out of order");
  ReadNextRows(count, out);
  next_ = first + count;
}

TopFirstRowWriter::TopFirstRowWriter(const std::string& file_name, std::int32_t height, const std::string& output_root)
    : file_(std::make_unique<FileReplacement>(file_name, output_root)), height_(height) {}

TopFirstRowWriter::~TopFirstRowWriter() = default;

void TopFirstRowWriter::WriteRows(std::int32_t first, std::int32_t count, const std::uint8_t* rows) {
  if (first != next_) throw std::logic_error("PictureRowWriter: bands out of order");
  WriteNextRows(count, rows);
  next_ = first + count;
}

void TopFirstRowWriter::Commit() {
  if (next_ != height_) throw std::logic_error("PictureRowWriter: rows missing");
  FinishEncoding();
  file_->Commit();
}

std::unique_ptr<PictureRowReader> OpenPictureRows(const std::string& file_name) {
  try {
    auto file = std::make_unique<InputFile>(file_name);
    const PictureFormat format = SniffPictureFormat(ReadHead(*file).Bytes());
    if (!EntryOf(format).bands) return nullptr;
    if (format == PictureFormat::kBmp) return OpenBmpRows(std::move(file), PixelImage::kMaxPixels);
    if (file->Size() > kMaxWholeFileBytes) return nullptr;
    std::unique_ptr<PictureRowReader> reader;
    switch (format) {
      case PictureFormat::kJpeg: reader = OpenJpegRows(std::move(file), PixelImage::kMaxPixels); break;
      case PictureFormat::kPng: reader = OpenPngRows(std::move(file), PixelImage::kMaxPixels); break;
      case PictureFormat::kTiff: reader = OpenTiffRows(std::move(file), PixelImage::kMaxPixels); break;
      default: return nullptr;
    }
    if (!reader) return nullptr;
    Metadata metadata = reader->GetMetadata();
    if (FitMetadataToUpright(metadata, reader->Width(), reader->Height()) != 1) return nullptr;  // stored turned
    reader->SetMetadata(std::move(metadata));
    return reader;
  } catch (const PlatformError&) {
    return nullptr;  // LoadPictureFile says why
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// libjpeg's reductions, largest first.
constexpr int kJpegReductions[] = {8, 4, 2};

// A reader of the JPEG file reduced as OpenReducedPictureRows says, and the
// EXIF orientation the file is stored in; no reader when the file is no
// JPEG, no reduction fits or it cannot be decoded.
struct ReducedRows {
  std::unique_ptr<PictureRowReader> reader;
  int orientation = 1;
};

ReducedRows OpenReducedJpegRows(const std::string& file_name, const ReductionLimit& limit) {
  try {
    auto file = std::make_unique<InputFile>(file_name);
    if (SniffPictureFormat(ReadHead(*file).Bytes()) != PictureFormat::kJpeg || file->Size() > kMaxWholeFileBytes)
      return {};
    ReducedRows rows;
    int denominator = 0;  // none fits: not decoded
    rows.reader = OpenJpegRows(std::move(file), PixelImage::kMaxPixels,
                               [&](const Metadata& metadata, std::int32_t width, std::int32_t height) {
                                 Metadata fitted = metadata;
                                 rows.orientation = FitMetadataToUpright(fitted, width, height);
                                 const bool across = rows.orientation >= 5;  // stored across
                                 const ReducedSizeLimit least = across ? limit(height, width) : limit(width, height);
                                 const std::int32_t min_width = across ? least.height : least.width;
                                 const std::int32_t min_height = across ? least.width : least.height;
                                 for (const int d : kJpegReductions) {
                                   if ((width + d - 1) / d >= min_width && (height + d - 1) / d >= min_height) {
                                     denominator = d;
                                     break;
                                   }
                                 }
                                 return denominator;
                               });
    if (!rows.reader) return {};
    return rows;
  } catch (const PlatformError&) {
    return {};  // the picture is reduced from the whole one instead
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

std::unique_ptr<PictureRowReader> OpenReducedPictureRows(const std::string& file_name, const ReductionLimit& limit) {
  ReducedRows rows = OpenReducedJpegRows(file_name, limit);
  if (rows.orientation != 1) return nullptr;
  return std::move(rows.reader);
}

bool LoadReducedPictureFile(PixelImage& picture, const std::string& file_name, const ReductionLimit& limit) {
  ReducedRows rows = OpenReducedJpegRows(file_name, limit);
  if (!rows.reader) return false;
  try {
    PixelImage reduced;
    reduced.SetSizeForOverwrite(rows.reader->Width(), rows.reader->Height());
    rows.reader->ReadRows(0, reduced.Height(), reduced.Data());
    TurnUpright(reduced, rows.orientation);
    picture = std::move(reduced);
    return true;
  } catch (const PlatformError&) {
    return false;
  }
}

std::unique_ptr<PictureRowWriter> CreatePictureRows(const std::string& file_name, std::int32_t width,
                                                    std::int32_t height, const FileFacts& facts,
                                                    const Metadata& metadata, const EncodeOptions& options,
                                                    const std::string& output_root) {
  const PictureFormat format = PictureFormatFromName(file_name);
  if (width <= 0 || height <= 0 || !EntryOf(format).bands) return nullptr;
  const Metadata written = MetadataToWrite(metadata, options);
  switch (format) {
    case PictureFormat::kBmp: return CreateBmpRows(file_name, width, height, facts, output_root);
    case PictureFormat::kJpeg: return CreateJpegRows(file_name, width, height, written, options, output_root);
    case PictureFormat::kPng: return CreatePngRows(file_name, width, height, written, output_root);
    case PictureFormat::kTiff: return CreateTiffRows(file_name, width, height, written, output_root);
    default: return nullptr;
  }
}

}  // namespace quorvel
