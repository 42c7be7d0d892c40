// JPEG files through the libjpeg API of libjpeg-turbo: decoded straight
// into the picture's blue-green-red rows, with the APP1 (EXIF, XMP) and APP2
// (ICC) segments kept.
//
// libjpeg reports fatal errors through a callback that must not return; it
// jumps back to the setjmp in RunJpegStep. Nothing with a destructor lives
// in the jumped-over frames: each step only calls libjpeg and writes into
// buffers owned outside it.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>
#include <span>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

#include "core/file_io.h"
#include "core/interface_text.h"
#include "core/platform_error.h"
#include "formats/decode_budget.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_formats.h"
#include "formats/picture_rows.h"

namespace quorvel {

namespace {

// Full-resolution colour from this quality up; below it the usual 4:2:0.
constexpr int kFullChromaQuality = 90;
constexpr std::string_view kExifPrefix("Exif\0\0", 6);
constexpr std::string_view kXmpPrefix("http://ns.adobe.com/xap/1.0/\0", 29);
// IPTC in JPEG: an APP13 segment of Photoshop image resources, the IPTC
// records being resource 0x0404.
constexpr std::string_view kPhotoshopPrefix("Photoshop 3.0\0", 14);
constexpr std::uint32_t kIptcResource = 0x0404;

// The IPTC records among the Photoshop image resources of an APP13 payload.
std::vector<std::uint8_t> IptcOfResources(std::span<const std::uint8_t> resources) {
  std::size_t at = 0;
  while (resources.size() - at >= 12 && std::memcmp(&resources[at], "8BIM", 4) == 0) {
    const std::uint32_t id = std::uint32_t{resources[at + 4]} << 8 | resources[at + 5];
    std::size_t name = 1 + std::size_t{resources[at + 6]};  // a Pascal string, padded to even length
    name += name % 2;
    if (resources.size() - at - 6 < name + 4) break;
    const std::size_t size_at = at + 6 + name;
    const std::uint32_t size = std::uint32_t{resources[size_at]} << 24 | std::uint32_t{resources[size_at + 1]} << 16 |
                               std::uint32_t{resources[size_at + 2]} << 8 | resources[size_at + 3];
    const std::size_t data_at = size_at + 4;
    if (size > resources.size() - data_at) break;
    if (id == kIptcResource)
      return {resources.begin() + static_cast<std::ptrdiff_t>(data_at),
              resources.begin() + static_cast<std::ptrdiff_t>(data_at + size)};
    at = data_at + size + size % 2;
  }
  return {};
}
constexpr std::size_t kMaxMarkerData = 65533;  // a segment's length field counts itself
// An ICC profile is cut into at most 255 APP2 segments of 65519 bytes
// (after the "ICC_PROFILE" tag and the two counting bytes).
constexpr std::size_t kMaxIccBytes = 255 * (kMaxMarkerData - 14);

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool data_ended = false;  // the entropy data stopped at a marker before the picture was whole
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are not shown: corrupt data is decoded as well as it goes. Data
// cut short is noted, so that the picture is known as damaged.
void NoteDataEnd(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) reinterpret_cast<JpegErrors*>(info->err)->data_ended = true;
}

// Leaves a libjpeg step from inside one of our callbacks (the step then
// fails with message).
[[noreturn]] void LeaveStep(j_common_ptr info, const char* message) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

// A progressive file may have any number of scans, each going over every
// coefficient of the picture: the budget allows fewer the larger it is.
struct ScanLimit {
  jpeg_progress_mgr manager;  // first: libjpeg sees only this part
  int max_scans = kMaxScans;
};

void StopEndlessScans(j_common_ptr info) {
  const int max_scans = reinterpret_cast<ScanLimit*>(info->progress)->max_scans;
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_scans) {
    char message[32];  // no object with a destructor lives across the jump
    std::snprintf(message, sizeof message, "more than %d scans", max_scans);
    LeaveStep(info, message);
  }
}

void InstallErrors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  errors.manager.emit_message = NoteDataEnd;
  errors.message[0] = '\0';
  errors.data_ended = false;
}

// Runs step; false when libjpeg raised an error inside it.
template <typename Step>
bool RunJpegStep(JpegErrors& errors, Step step) {
  if (setjmp(errors.jump) != 0) return false;
  step();
  return true;
}

// The file's bytes as libjpeg's input: all of them in memory, or read from
// the file a piece at a time. When they run out, a fake end-of-image marker
// lets libjpeg finish the picture, and the source notes that the data ended
// early.
struct JpegSource {
  jpeg_source_mgr manager;        // first: libjpeg sees only this part
  InputFile* file = nullptr;      // none: the bytes are all in memory
  std::uint64_t next_offset = 0;  // of the file's next piece
  std::vector<JOCTET> piece;
  std::exception_ptr failure;  // reading the file failed
  bool ran_out = false;
};

constexpr std::size_t kFilePieceBytes = std::size_t{64} << 10;

void InitSource(j_decompress_ptr) {}

// The file's next piece, or nothing once it is read to its end.
bool ReadNextPiece(j_decompress_ptr info, JpegSource& source) {
  if (source.file == nullptr || source.next_offset >= source.file->Size()) return false;
  std::size_t got = 0;
  try {
    source.piece.resize(kFilePieceBytes);
    got = source.file->ReadAt(source.next_offset, source.piece);
  } catch (...) {
    source.failure = std::current_exception();
  }
  // Left outside the handler: a jump out of it would never end the exception.
  if (source.failure) LeaveStep(reinterpret_cast<j_common_ptr>(info), "reading the file failed");
  if (got == 0) return false;
  source.next_offset += got;
  source.manager.next_input_byte = source.piece.data();
  source.manager.bytes_in_buffer = got;
  return true;
}

boolean FillInput(j_decompress_ptr info) {
  static const JOCTET kFakeEnd[] = {0xFF, JPEG_EOI};
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  if (ReadNextPiece(info, *source)) return TRUE;
  source->ran_out = true;
  source->manager.next_input_byte = kFakeEnd;
  source->manager.bytes_in_buffer = sizeof kFakeEnd;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  if (count <= 0) return;
  if (static_cast<std::size_t>(count) > source->manager.bytes_in_buffer) {
    source->next_offset += static_cast<std::size_t>(count) - source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
    FillInput(info);
    return;
  }
  source->manager.next_input_byte += count;
  source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

std::vector<std::uint8_t> MarkerPayload(const jpeg_saved_marker_ptr marker, std::size_t skip) {
  return std::vector<std::uint8_t>(marker->data + skip, marker->data + marker->data_length);
}

bool MarkerStartsWith(const jpeg_saved_marker_ptr marker, std::string_view prefix) {
  return marker->data_length >= prefix.size() && std::memcmp(marker->data, prefix.data(), prefix.size()) == 0;
}

class JpegDecoder {
 public:
  JpegDecoder() {
    InstallErrors(errors_);
    info_.err = &errors_.manager;
    progress_.manager.progress_monitor = StopEndlessScans;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&info_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  PixelImage Decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    Start(bytes, max_pixels);
    PixelImage image;
    image.SetSize(Width(), Height());
    ReadBand(image.Data(), static_cast<JDIMENSION>(Height()));
    image.SetFacts(Facts());
    image.SetMetadata(std::move(metadata_));
    return image;
  }

  // Reads the header and metadata and starts decompressing. Throws
  // PlatformError.
  void Start(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    source_.manager.next_input_byte = bytes.data();
    source_.manager.bytes_in_buffer = bytes.size();
    StartReading(bytes.size(), max_pixels, {});
  }
  // The same from a file read a piece at a time, which must outlive the
  // decoding, at the reduction reduce chooses (none: the full size), for
  // reading a band at a time. A progressive file is declined (not
  // decoded): its start reads all of it into coefficients of the whole
  // picture, so its bands would cost as much memory as the picture and a
  // second pass would decode all of it again.
  void StartBands(InputFile& file, std::int64_t max_pixels, const JpegReduction& reduce) {
    source_.file = &file;
    single_scan_only_ = true;
    StartReading(file.Size(), max_pixels, reduce);
  }

  std::int32_t Width() const { return static_cast<std::int32_t>(info_.output_width); }
  std::int32_t Height() const { return static_cast<std::int32_t>(info_.output_height); }
  Metadata& GetMetadata() { return metadata_; }
  // Whether StartBands stopped after the header: a progressive file, or no
  // reduction wanted.
  bool Declined() const { return declined_; }

  // Decodes the next count rows into out (3 x width bytes a row). Rows from
  // the first one the data did not reach are black. Throws PlatformError
  // when the file cannot be read.
  void ReadBand(std::uint8_t* out, JDIMENSION count) {
    const JDIMENSION first = next_row_;
    const JDIMENSION end = first + count;
    next_row_ = end;
    rows_ = out - first * Stride();
    if (!failed_ && !RunJpegStep(errors_, [this, end] { ReadRows(end); })) {
      if (source_.failure) std::rethrow_exception(source_.failure);
      failed_ = true;
      if (first_missing_row_ == info_.output_height) first_missing_row_ = info_.output_scanline;
    }
    const JDIMENSION black = std::max(first, std::min(first_missing_row_, end));
    if (black < end) std::memset(rows_ + black * Stride(), 0, (end - black) * Stride());
  }

  // What the file was, once every row is read.
  FileFacts Facts() const {
    FileFacts facts;
    facts.ended_early = first_missing_row_ < info_.output_height || source_.ran_out || errors_.data_ended;
    return facts;
  }

 private:
  void StartReading(std::uint64_t file_bytes, std::int64_t max_pixels, const JpegReduction& reduce) {
    source_.manager.init_source = InitSource;
    source_.manager.fill_input_buffer = FillInput;
    source_.manager.skip_input_data = SkipInput;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = TermSource;
    if (!RunJpegStep(errors_, [this] { ReadHeader(); })) Fail();

    if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK)
      throw PlatformError(ErrorKind::kInvalidBitmap, "JPEG: CMYK pictures are not supported");
    if (info_.image_width == 0 || info_.image_height == 0) Fail();
    CheckDeclaredPixels("JPEG", info_.image_width, info_.image_height, file_bytes, kJpegPixelsPerByte, max_pixels);
    progress_.max_scans = MaxScansFor(std::int64_t{info_.image_width} * info_.image_height);
    metadata_ = ReadMetadata();
    if (single_scan_only_ && jpeg_has_multiple_scans(&info_)) {
      declined_ = true;
      return;
    }
    if (reduce) {
      // libjpeg's scaled inverse DCT: each 8 x 8 block gives 8 / denominator
      // pixels each way.
      const int denominator = reduce(metadata_, static_cast<std::int32_t>(info_.image_width),
                                     static_cast<std::int32_t>(info_.image_height));
      if (denominator == 0) {
        declined_ = true;  // no reduction wanted: not started
        return;
      }
      info_.scale_num = 1;
      info_.scale_denom = static_cast<unsigned int>(denominator);
    }

    if (!RunJpegStep(errors_, [this] { jpeg_start_decompress(&info_); })) Fail();

    // The header is whole from here on: data that ends early or breaks
    // keeps the rows decoded before it, and the rest of the picture black.
    // (A progressive file has read all its data in jpeg_start_decompress:
    // what there was refines every row, so no row is missing.)
    first_missing_row_ = info_.output_height;
    if (source_.ran_out && !jpeg_has_multiple_scans(&info_)) first_missing_row_ = 0;  // no pixel data at all
  }

  void ReadHeader() {
    jpeg_create_decompress(&info_);
    info_.src = &source_.manager;
    info_.progress = &progress_.manager;
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    info_.out_color_space = JCS_EXT_BGR;  // greyscale too: three equal channels
  }

  Metadata ReadMetadata() {
    Metadata metadata;
    metadata.source_format = PictureFormat::kJpeg;
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker != nullptr; marker = marker->next) {
      if (marker->marker == JPEG_APP0 + 13 && metadata.iptc.empty() && MarkerStartsWith(marker, kPhotoshopPrefix))
        metadata.iptc = IptcOfResources(std::span(marker->data, marker->data_length).subspan(kPhotoshopPrefix.size()));
      if (marker->marker != JPEG_APP0 + 1) continue;
      if (metadata.exif.empty() && MarkerStartsWith(marker, kExifPrefix))
        metadata.exif = MarkerPayload(marker, kExifPrefix.size());
      else if (metadata.xmp.empty() && MarkerStartsWith(marker, kXmpPrefix))
        metadata.xmp = MarkerPayload(marker, kXmpPrefix.size());
    }
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    // A malformed profile is left out rather than failing the picture.
    if (RunJpegStep(errors_, [&] { jpeg_read_icc_profile(&info_, &icc, &icc_size); }) && icc != nullptr) {
      metadata.icc.assign(icc, icc + icc_size);
    }
    std::free(icc);
    return metadata;
  }

  std::size_t Stride() const { return 3 * static_cast<std::size_t>(info_.output_width); }

  // Decodes rows up to end, and finishes the picture after its last row.
  void ReadRows(JDIMENSION end) {
    while (info_.output_scanline < end) {
      const JDIMENSION row = info_.output_scanline;
      const bool had_data = !source_.ran_out;
      JSAMPROW rows[1] = {rows_ + row * Stride()};
      jpeg_read_scanlines(&info_, rows, 1);
      if (had_data && source_.ran_out) first_missing_row_ = row;  // this row and the rest were made up
    }
    if (end == info_.output_height) jpeg_finish_decompress(&info_);
  }

  [[noreturn]] void Fail() {
    if (source_.failure) std::rethrow_exception(source_.failure);
    throw PlatformError(ErrorKind::kInvalidBitmap, std::string("JPEG: ") + errors_.message);
  }

  JpegErrors errors_;
  JpegSource source_{};
  ScanLimit progress_{};
  jpeg_decompress_struct info_{};
  Metadata metadata_;
  std::uint8_t* rows_ = nullptr;  // where picture row 0 would be in the band being read
  JDIMENSION first_missing_row_ = 0;
  JDIMENSION next_row_ = 0;  // the first row of the next band
  bool failed_ = false;      // libjpeg raised an error: the rows from first_missing_row_ on are black
  bool single_scan_only_ = false;
  bool declined_ = false;
};

// Encoded bytes go to a file a buffer at a time. A failed write is kept
// and libjpeg's step is left as on its own errors.
struct FileDestination {
  jpeg_destination_mgr manager;  // first: libjpeg sees only this part
  FileReplacement* file = nullptr;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(std::size_t{256} << 10);
  std::exception_ptr failure;
};

void StartDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer.data();
  destination->manager.free_in_buffer = destination->buffer.size();
}

void WriteDestination(j_compress_ptr info, std::size_t count) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  try {
    destination->file->Write(std::span<const std::uint8_t>(destination->buffer.data(), count));
  } catch (...) {
    destination->failure = std::current_exception();
  }
  if (destination->failure) LeaveStep(reinterpret_cast<j_common_ptr>(info), "writing the file failed");
  StartDestination(info);
}

boolean EmptyDestination(j_compress_ptr info) {
  WriteDestination(info, reinterpret_cast<FileDestination*>(info->dest)->buffer.size());
  return TRUE;
}

void EndDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  WriteDestination(info, destination->buffer.size() - destination->manager.free_in_buffer);
}

// Encodes rows into a buffer libjpeg grows with malloc, or into a file.
class JpegEncoder {
 public:
  JpegEncoder() {
    InstallErrors(errors_);
    info_.err = &errors_.manager;
  }
  ~JpegEncoder() {
    jpeg_destroy_compress(&info_);
    std::free(buffer_);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  std::vector<std::uint8_t> Encode(const PixelImage& image, const EncodeOptions& options) {
    Start(image.Width(), image.Height(), MetadataToWrite(image.GetMetadata(), options), options, nullptr);
    WriteBand(image.Data(), static_cast<JDIMENSION>(image.Height()));
    Finish();
    return std::vector<std::uint8_t>(buffer_, buffer_ + size_);
  }

  // Starts a width x height picture with its metadata, written to file, or
  // to memory when file is null. Throws PlatformError.
  void Start(std::int32_t width, std::int32_t height, const Metadata& metadata, const EncodeOptions& options,
             FileReplacement* file) {
    const int quality = options.quality > 0 ? options.quality : DefaultQuality(PictureFormat::kJpeg);
    destination_.file = file;
    Step([&] {
      jpeg_create_compress(&info_);
      if (file == nullptr) {
        jpeg_mem_dest(&info_, &buffer_, &size_);
      } else {
        destination_.manager.init_destination = StartDestination;
        destination_.manager.empty_output_buffer = EmptyDestination;
        destination_.manager.term_destination = EndDestination;
        info_.dest = &destination_.manager;
      }
      info_.image_width = static_cast<JDIMENSION>(width);
      info_.image_height = static_cast<JDIMENSION>(height);
      info_.input_components = 3;
      info_.in_color_space = JCS_EXT_BGR;
      jpeg_set_defaults(&info_);
      jpeg_set_quality(&info_, quality, TRUE);
      if (quality >= kFullChromaQuality) {
        info_.comp_info[0].h_samp_factor = 1;
        info_.comp_info[0].v_samp_factor = 1;
      }
      jpeg_start_compress(&info_, TRUE);
      WriteMarkers(metadata, options);
    });
  }

  // Encodes the next count rows (3 x width bytes a row).
  void WriteBand(const std::uint8_t* rows, JDIMENSION count) {
    Step([&] {
      std::uint8_t* const pixels = const_cast<std::uint8_t*>(rows);  // libjpeg only reads them
      const std::size_t stride = 3 * static_cast<std::size_t>(info_.image_width);
      for (JDIMENSION i = 0; i < count; ++i) {
        JSAMPROW row[1] = {pixels + i * stride};
        jpeg_write_scanlines(&info_, row, 1);
      }
    });
  }

  void Finish() {
    Step([&] { jpeg_finish_compress(&info_); });
  }

 private:
  template <typename Work>
  void Step(Work work) {
    if (RunJpegStep(errors_, work)) return;
    if (destination_.failure) std::rethrow_exception(destination_.failure);
    throw PlatformError(ErrorKind::kStreamWriteError, std::string("JPEG: ") + errors_.message);
  }

 private:
  // EXIF and XMP each in one APP1 segment (a blob too long for one segment is
  // left out), then the ICC profile in as many APP2 segments as it needs.
  void WriteMarkers(const Metadata& metadata, const EncodeOptions& options) {
    WritePrefixedMarker(kExifPrefix, metadata.exif, "EXIF", options);
    WritePrefixedMarker(kXmpPrefix, metadata.xmp, "XMP", options);
    WriteIptc(metadata.iptc, options);
    if (metadata.icc.size() > kMaxIccBytes)
      Warn(options, Arg(Translate("messages",
                                  "JPEG: %1 バイトの ICC プロファイルは JPEG ファイルに入る %2 バイトを"
                                  "超えるため書き出しません"),
                        {std::to_string(metadata.icc.size()), std::to_string(kMaxIccBytes)}));
    else if (!metadata.icc.empty())
      jpeg_write_icc_profile(&info_, metadata.icc.data(), static_cast<unsigned int>(metadata.icc.size()));
  }

  // The IPTC records as the one resource of an APP13 segment.
  void WriteIptc(const std::vector<std::uint8_t>& iptc, const EncodeOptions& options) {
    if (iptc.empty()) return;
    std::vector<std::uint8_t> resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};  // empty name, padded
    for (int shift = 24; shift >= 0; shift -= 8) resource.push_back(static_cast<std::uint8_t>(iptc.size() >> shift));
    resource.insert(resource.end(), iptc.begin(), iptc.end());
    if (resource.size() % 2 != 0) resource.push_back(0);
    WritePrefixedMarker(kPhotoshopPrefix, resource, "IPTC", options, JPEG_APP0 + 13);
  }

  void WritePrefixedMarker(std::string_view prefix, const std::vector<std::uint8_t>& payload, const char* what,
                           const EncodeOptions& options, int marker = JPEG_APP0 + 1) {
    if (payload.empty()) return;
    if (prefix.size() + payload.size() > kMaxMarkerData) {
      Warn(options, Arg(Translate("messages",
                                  "JPEG: %1 バイトの %2 は 1 つのセグメントに入る %3 バイトを"
                                  "超えるため書き出しません"),
                        {std::to_string(payload.size()), what, std::to_string(kMaxMarkerData - prefix.size())}));
      return;
    }
    jpeg_write_m_header(&info_, marker, static_cast<unsigned int>(prefix.size() + payload.size()));
    for (char c : prefix) jpeg_write_m_byte(&info_, static_cast<unsigned char>(c));
    for (std::uint8_t b : payload) jpeg_write_m_byte(&info_, b);
  }

  JpegErrors errors_;
  jpeg_compress_struct info_{};
  FileDestination destination_{};
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

}  // namespace

PixelImage DecodeJpeg(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  JpegDecoder decoder;
  return decoder.Decode(bytes, max_pixels);
}

std::vector<std::uint8_t> EncodeJpeg(const PixelImage& image, const EncodeOptions& options) {
  JpegEncoder encoder;
  return encoder.Encode(image, options);
}

namespace {

// The rows of a JPEG file decoded band by band, top first, the file read a
// piece at a time as the rows need it.
class JpegRowReader final : public TopFirstRowReader {
 public:
  JpegRowReader(std::unique_ptr<InputFile> file, std::int64_t max_pixels, const JpegReduction& reduce)
      : file_(std::move(file)) {
    decoder_.StartBands(*file_, max_pixels, reduce);
    width_ = decoder_.Width();
    height_ = decoder_.Height();
    metadata_ = std::move(decoder_.GetMetadata());
    facts_ = decoder_.Facts();
  }

  bool Declined() const { return decoder_.Declined(); }

 private:
  void ReadNextRows(std::int32_t count, std::uint8_t* out) override {
    decoder_.ReadBand(out, static_cast<JDIMENSION>(count));
    facts_ = decoder_.Facts();
  }

  std::unique_ptr<InputFile> file_;
  JpegDecoder decoder_;  // after the file: destroyed before it
};

// A JPEG file encoded band by band, top first.
class JpegRowWriter final : public TopFirstRowWriter {
 public:
  JpegRowWriter(const std::string& file_name, std::int32_t width, std::int32_t height, const Metadata& metadata,
                const EncodeOptions& options, const std::string& output_root)
      : TopFirstRowWriter(file_name, height, output_root) {
    encoder_.Start(width, height, metadata, options, &File());
  }

 private:
  void WriteNextRows(std::int32_t count, const std::uint8_t* rows) override {
    encoder_.WriteBand(rows, static_cast<JDIMENSION>(count));
  }
  void FinishEncoding() override { encoder_.Finish(); }

  JpegEncoder encoder_;
};

}  // namespace

std::unique_ptr<PictureRowReader> OpenJpegRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels,
                                               const JpegReduction& reduce) {
  auto reader = std::make_unique<JpegRowReader>(std::move(file), max_pixels, reduce);
  if (reader->Declined()) return nullptr;
  return reader;
}

std::unique_ptr<PictureRowWriter> CreateJpegRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                 const Metadata& metadata, const EncodeOptions& options,
                                                 const std::string& output_root) {
  return std::make_unique<JpegRowWriter>(file_name, width, height, metadata, options, output_root);
}

}  // namespace quorvel
