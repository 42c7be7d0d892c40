// PNG files through libpng: every colour type and depth decoded into the
// picture's blue-green-red rows (alpha into its alpha plane), with the
// eXIf, iCCP and iTXt XMP chunks kept.
//
// libpng reports fatal errors through a callback that must not return; it
// jumps back to the setjmp in RunPngStep. Nothing with a destructor lives in
// the jumped-over frames: each step only calls libpng and writes into
// buffers owned outside it.

#include <algorithm>
#include <array>
#include <csetjmp>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include <png.h>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/decode_budget.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_rows.h"
#include "formats/sample_bits.h"

namespace quorvel {

namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// How much compressed data libpng asks for at a time. A file that ends early
// fails on the first request it cannot meet, so only the rows of its last
// partial request are lost; smaller would cost calls, larger rows.
constexpr std::size_t kCompressedReadSize = 1024;
// The most memory one ancillary chunk (a profile, a text) may take after
// decompression.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{64} << 20;
// zlib's level 3: on a 24-megapixel photo 2.5 times as fast as its default
// 6, for a file about a sixth larger.
constexpr int kDeflateLevel = 3;

struct PngErrors {
  std::jmp_buf jump;
  std::string message;
};

[[noreturn]] void JumpOnError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  errors->message = message;
  std::longjmp(errors->jump, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Runs step; false when libpng raised an error inside it.
template <typename Step>
bool RunPngStep(PngErrors& errors, Step step) {
  if (setjmp(errors.jump) != 0) return false;
  step();
  return true;
}

// The length and type of the chunk at an offset of the file: false when
// fewer than 8 bytes are there.
using ChunkHeadReader = std::function<bool(std::uint64_t at, std::array<std::uint8_t, 8>& head)>;

// The file's bytes as libpng's input, up to a limit: all of them in
// memory, or read from the file a piece at a time.
struct PngInput {
  std::span<const std::uint8_t> bytes;  // all of them, or the file's piece read last
  std::size_t at = 0;                   // in bytes
  InputFile* file = nullptr;            // none: the bytes are all in memory
  std::uint64_t limit = 0;              // of the file's bytes libpng may have
  std::uint64_t next_offset = 0;        // of the file's next piece
  std::vector<std::uint8_t> piece;
  std::exception_ptr failure;  // reading the file failed
  // Counted down as libpng delivers rows; at 0 the last row is in and a
  // read (libpng inflating whatever follows it) ends the step instead,
  // unless only the compressed stream's last bytes are left to read.
  std::uint64_t rows_left = UINT64_MAX;
  const ChunkHeadReader* chunk_heads = nullptr;  // of the whole file
  std::uint64_t pixel_data_end = 0;              // the end of the IDAT chunks, once the last row is in
  // The pixel data holds more than the rows and the end of their
  // compressed stream (known once the last row is in).
  bool data_after_last_row = false;

  std::uint64_t Left() const { return bytes.size() - at + (file == nullptr ? 0 : limit - next_offset); }
  std::uint64_t FileSize() const { return file == nullptr ? bytes.size() : file->Size(); }
  // The offset in the file of the next byte libpng gets.
  std::uint64_t Position() const { return file == nullptr ? at : next_offset - (bytes.size() - at); }
  // The bytes of the IDAT chunks libpng has yet to get, once the last row is in.
  std::uint64_t PixelDataLeft() const { return pixel_data_end > Position() ? pixel_data_end - Position() : 0; }
  // Makes offset (no further than the limit) the next byte libpng gets.
  void MoveTo(std::uint64_t offset) {
    if (file == nullptr) {
      at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
    } else {
      next_offset = std::min(offset, limit);
      bytes = {};
      at = 0;
    }
  }
};

constexpr std::size_t kFilePieceBytes = std::size_t{64} << 10;
// What may follow the last row's compressed bytes in a whole file: the end
// of the stream (its last block's end and checksum, a dozen bytes, perhaps
// split over several small IDAT chunks) with the chunks' framing. libpng is
// handed that much and checks it itself (more rows or bytes after the end
// it warns of); more is data after the last row, left unread.
constexpr std::uint64_t kStreamEndBytes = 256;

void ReadNextPiece(png_structp png, PngInput& input) {
  std::size_t got = 0;
  try {
    input.piece.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kFilePieceBytes, input.limit - input.next_offset)));
    got = input.file->ReadAt(input.next_offset, input.piece);
  } catch (...) {
    input.failure = std::current_exception();
  }
  // Left outside the handler: a jump out of it would never end the exception.
  if (input.failure) png_error(png, "reading the file failed");
  if (got == 0) png_error(png, "premature end of data");  // the file got shorter
  input.next_offset += got;
  input.bytes = std::span(input.piece).first(got);
  input.at = 0;
}

void ReadFromInput(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input->rows_left == 0 && input->PixelDataLeft() > kStreamEndBytes) {
    input->data_after_last_row = true;
    png_error(png, "the last row is in");
  }
  if (count > input->Left()) png_error(png, "premature end of data");
  while (count > 0) {
    if (input->at == input->bytes.size()) ReadNextPiece(png, *input);
    const std::size_t part = std::min(count, input->bytes.size() - input->at);
    std::memcpy(out, input->bytes.data() + input->at, part);
    input->at += part;
    out += part;
    count -= part;
  }
}

ChunkHeadReader ChunkHeadsOf(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t at, std::array<std::uint8_t, 8>& head) {
    if (at > bytes.size() || bytes.size() - at < head.size()) return false;
    std::memcpy(head.data(), bytes.data() + at, head.size());
    return true;
  };
}

ChunkHeadReader ChunkHeadsOf(InputFile& file) {
  return [&file](std::uint64_t at, std::array<std::uint8_t, 8>& head) {
    return at < file.Size() && file.ReadAt(at, head) == head.size();
  };
}

std::uint64_t ChunkLength(const std::array<std::uint8_t, 8>& head) {
  return std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 | std::uint64_t{head[2]} << 8 | head[3];
}

bool ChunkIs(const std::array<std::uint8_t, 8>& head, std::string_view type) {
  return std::memcmp(head.data() + 4, type.data(), 4) == 0;
}

constexpr std::uint64_t kSignatureSize = 8;
constexpr std::uint64_t kChunkFraming = 12;  // length, type, checksum

// libpng allocates and clears the room a chunk's length field claims before
// it reads the chunk. A chunk (other than the pixel data, which is
// streamed) claiming more than the file still holds would fail once read
// anyway: the file is cut before it, which fails at the same place without
// clearing gigabytes first. The bytes of a file of size bytes to give
// libpng.
std::uint64_t LengthBeforeOverlongChunk(std::uint64_t size, const ChunkHeadReader& head_at) {
  std::array<std::uint8_t, 8> head{};
  for (std::uint64_t at = kSignatureSize; size - at >= kChunkFraming && head_at(at, head);) {
    const std::uint64_t length = ChunkLength(head);
    if (length > size - at - kChunkFraming) return ChunkIs(head, "IDAT") ? size : at;
    at += kChunkFraming + length;
  }
  return size;
}

// The offset of the first chunk after the run of IDAT chunks that holds
// offset (the file's size when none follows).
std::uint64_t EndOfPixelData(std::uint64_t size, std::uint64_t offset, const ChunkHeadReader& head_at) {
  std::array<std::uint8_t, 8> head{};
  bool in_run = false;
  for (std::uint64_t at = kSignatureSize; size - at >= kChunkFraming && head_at(at, head);) {
    const std::uint64_t end = at + kChunkFraming + ChunkLength(head);
    if (!ChunkIs(head, "IDAT")) {
      if (in_run) return at;
    } else if (end > offset) {
      in_run = true;
    }
    if (end > size) break;
    at = end;
  }
  return size;
}

// libpng's warnings on reading: those that the pixel data holds more than
// the picture (bytes after the end of the compressed stream, or rows
// beyond the last) are noted, the others ignored.
void NoteDataAfterLastRow(png_structp png, png_const_charp message) {
  const std::string_view text(message);
  if (text.find("Extra compressed data") == std::string_view::npos &&
      text.find("Too much image data") == std::string_view::npos)
    return;
  // The input is set before libpng reads anything.
  static_cast<PngInput*>(png_get_io_ptr(png))->data_after_last_row = true;
}

// Called by libpng on each row as it comes out, before libpng goes on to
// the next: counts the row, so that the last one is known to be in while
// libpng has yet to finish the pixel data.
void CountRow(png_structp png, png_row_infop, png_bytep) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (input->rows_left == 0) return;
  if (--input->rows_left == 0)
    input->pixel_data_end = EndOfPixelData(input->FileSize(), input->Position() - 1, *input->chunk_heads);
}

// The rows libpng delivers for a picture: each interlacing pass's that has
// any columns, or the picture's own.
std::uint64_t RowsDelivered(png_uint_32 width, png_uint_32 height, int passes) {
  if (passes == 1) return height;
  std::uint64_t rows = 0;
  for (int pass = 0; pass < passes; ++pass)
    if (PNG_PASS_COLS(width, pass) > 0) rows += PNG_PASS_ROWS(height, pass);
  return rows;
}

// Text chunks are not kept, and libpng would inflate every compressed one:
// they are skipped unread, except an iTXt chunk holding the XMP packet
// uncompressed, as XMP in PNG is written.
constexpr png_byte kSkippedTexts[] = "tEXt\0zTXt";
constexpr png_byte kInternationalText[] = "iTXt";
constexpr png_byte kPixelData[] = "IDAT";

// The text of an uncompressed iTXt chunk with the XMP keyword: keyword,
// compression flag and method, language tag, translated keyword, text.
std::optional<std::span<const std::uint8_t>> XmpOfTextChunk(std::span<const std::uint8_t> data) {
  constexpr std::size_t kKeywordSize = sizeof kXmpKeyword;  // with its 0
  if (data.size() < kKeywordSize + 2 || std::memcmp(data.data(), kXmpKeyword, kKeywordSize) != 0) return std::nullopt;
  if (data[kKeywordSize] != 0) return std::nullopt;  // compressed: left out unread
  std::size_t at = kKeywordSize + 2;
  for (int field = 0; field < 2; ++field) {  // the language tag and the translated keyword
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(data.data() + at, 0, data.size() - at));
    if (end == nullptr) return std::nullopt;
    at = static_cast<std::size_t>(end - data.data()) + 1;
  }
  return data.subspan(at);
}

int KeepXmpChunk(png_structp png, png_unknown_chunkp chunk) {
  auto* xmp = static_cast<std::vector<std::uint8_t>*>(png_get_user_chunk_ptr(png));
  const auto text = XmpOfTextChunk({chunk->data, chunk->size});
  if (!text || !xmp->empty()) return 1;
  try {
    xmp->assign(text->begin(), text->end());
  } catch (const std::bad_alloc&) {
    return 1;  // left out
  }
  return 1;  // handled: libpng keeps nothing of it
}

// A 16-bit channel, stored big-endian, to 8 bits.
std::uint8_t SixteenBitsTo8(const std::uint8_t* big_endian) {
  return ReduceTo8Bits(std::uint32_t{big_endian[0]} << 8 | big_endian[1], 65535);
}

class PngDecoder {
 public:
  PngDecoder() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, JumpOnError, NoteDataAfterLastRow);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngDecoder() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  PixelImage Decode(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    Start(bytes, max_pixels);
    PixelImage image;
    image.SetSize(Width(), Height());
    if (channels_ == 4) image.AddAlpha();

    // The header is whole from here on: data that ends early or breaks keeps
    // the rows read before it, and the rest of the picture black.
    if (passes_ > 1) {
      // Each pass adds to the rows of the one before: a whole-picture
      // buffer, unless the rows are the picture's own.
      const bool read = RunPngStep(errors_, [&] { ReadInterlacedRows(image); });
      ended_early_ = !read && !AllRowsIn();
      NoteWhatFollowsLastRow(read);
      StoreWholeRows(image);
    } else {
      ReadBand(image.Data(), image.Alpha(), image.Height());
    }
    Finish();
    FileFacts facts;
    facts.ended_early = ended_early_;
    facts.data_after_last_row = DataAfterLastRow();
    image.SetFacts(std::move(facts));
    image.SetMetadata(std::move(metadata_));
    return image;
  }

  // Reads the header and sets the transformations. Throws PlatformError.
  void Start(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
    if (png_ == nullptr || info_ == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
    chunk_heads_ = ChunkHeadsOf(bytes);
    input_.bytes = bytes.first(static_cast<std::size_t>(LengthBeforeOverlongChunk(bytes.size(), chunk_heads_)));
    StartReading(bytes.size(), max_pixels);
  }
  // The same from a file read a piece at a time, which must outlive the
  // decoding.
  void Start(InputFile& file, std::int64_t max_pixels) {
    if (png_ == nullptr || info_ == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
    input_.file = &file;
    chunk_heads_ = ChunkHeadsOf(file);
    input_.limit = LengthBeforeOverlongChunk(file.Size(), chunk_heads_);
    StartReading(file.Size(), max_pixels);
  }

  std::int32_t Width() const { return static_cast<std::int32_t>(png_get_image_width(png_, info_)); }
  std::int32_t Height() const { return static_cast<std::int32_t>(png_get_image_height(png_, info_)); }
  bool Interlaced() const { return passes_ > 1; }
  bool HasAlpha() const { return channels_ == 4; }
  bool EndedEarly() const { return ended_early_; }
  // Known once the last row is in; never with data that ended early.
  bool DataAfterLastRow() const { return !ended_early_ && input_.data_after_last_row; }
  // The metadata of the chunks read so far.
  Metadata MetadataSoFar() { return ReadMetadata(); }

  // Decodes the next count rows of a picture without interlacing into rows
  // (3 x width bytes a row) and alpha (width bytes a row; null when the
  // picture has none). Rows the data does not reach are black.
  void ReadBand(std::uint8_t* rows, std::uint8_t* alpha, std::int32_t count) {
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(Width());
    std::memset(rows, 0, row_bytes * static_cast<std::size_t>(count));
    if (alpha != nullptr) std::memset(alpha, 0, static_cast<std::size_t>(Width()) * static_cast<std::size_t>(count));
    if (ended_early_) return;
    // Plain 8-bit colour rows go straight into the picture; everything
    // else through a row buffer.
    const bool direct = channels_ == 3 && !two_bytes_;
    if (!direct) row_.resize(row_bytes_);
    std::int32_t stored = 0;
    const auto store = [&] {
      StoreRow(row_.data(), rows + static_cast<std::size_t>(stored) * row_bytes,
               alpha == nullptr ? nullptr : alpha + std::size_t(stored) * std::size_t(Width()));
      ++stored;
    };
    const bool read = RunPngStep(errors_, [&] {
      for (std::int32_t y = 0; y < count; ++y) {
        png_read_row(png_, direct ? rows + static_cast<std::size_t>(y) * row_bytes : row_.data(), nullptr);
        if (!direct) store();
      }
    });
    // The step ends inside the last row's read once the row is in.
    if (!read && AllRowsIn() && !direct && stored < count) store();
    ended_early_ = !read && !AllRowsIn();
    NoteWhatFollowsLastRow(read);
    RethrowReadFailure();
  }

  // After the last row: the chunks after the pixel data (unless the data
  // broke: they lose nothing the picture shows), then the metadata. What
  // the pixel data holds beyond the last row is not inflated (it shows
  // nothing, and a small file can hold gigabytes of it): libpng is told to
  // leave the rest of the IDAT chunks to the caller, and is handed the
  // first chunk after them.
  void Finish() {
    if (!ended_early_ && AllRowsIn()) {
      input_.rows_left = UINT64_MAX;  // reads allowed again
      input_.MoveTo(input_.pixel_data_end);
      RunPngStep(errors_, [this] {
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kPixelData, 1);
        png_read_end(png_, info_);
      });
    }
    RethrowReadFailure();
    metadata_ = ReadMetadata();
  }

 private:
  void StartReading(std::uint64_t file_bytes, std::int64_t max_pixels) {
    input_.chunk_heads = &chunk_heads_;
    png_set_read_fn(png_, &input_, ReadFromInput);
    if (!RunPngStep(errors_, [this] { ReadHeader(); })) Fail();
    CheckDeclaredPixels("PNG", png_get_image_width(png_, info_), png_get_image_height(png_, info_), file_bytes,
                        PngPixelsPerByte(bits_per_pixel_), max_pixels);
    channels_ = png_get_channels(png_, info_);
    two_bytes_ = png_get_bit_depth(png_, info_) == 16;
    row_bytes_ = png_get_rowbytes(png_, info_);
  }

  void ReadHeader() {
    png_set_compression_buffer_size(png_, kCompressedReadSize);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkippedTexts, 2);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, kInternationalText, 1);
    png_set_read_user_chunk_fn(png_, &xmp_, KeepXmpChunk);
    png_read_info(png_, info_);
    bits_per_pixel_ = png_get_bit_depth(png_, info_) * png_get_channels(png_, info_);
    const int color_type = png_get_color_type(png_, info_);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (color_type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png_, info_) < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
    png_set_bgr(png_);
    passes_ = png_set_interlace_handling(png_);
    input_.rows_left = RowsDelivered(png_get_image_width(png_, info_), png_get_image_height(png_, info_), passes_);
    png_set_read_user_transform_fn(png_, CountRow);
    png_read_update_info(png_, info_);
  }

  // Interlaced rows: plain 8-bit colour rows in the picture itself, the
  // others in a whole-picture buffer (StoreWholeRows).
  void ReadInterlacedRows(PixelImage& image) {
    const bool direct = channels_ == 3 && !two_bytes_;
    if (!direct) whole_rows_.assign(row_bytes_ * static_cast<std::size_t>(image.Height()), 0);
    for (int pass = 0; pass < passes_; ++pass) {
      for (std::int32_t y = 0; y < image.Height(); ++y)
        png_read_row(png_, direct ? image.Row(y) : whole_rows_.data() + std::size_t(y) * row_bytes_, nullptr);
    }
  }

  // The whole-picture buffer's rows into the picture, once every pass is in
  // (also when the data broke: the passes read so far show).
  void StoreWholeRows(PixelImage& image) const {
    if (whole_rows_.empty()) return;
    for (std::int32_t y = 0; y < image.Height(); ++y)
      StoreRow(whole_rows_.data() + std::size_t(y) * row_bytes_, image.Row(y),
               image.HasAlpha() ? image.Alpha() + std::size_t(y) * std::size_t(image.Width()) : nullptr);
  }

  // A decoded row (blue, green, red and perhaps alpha; 8 or 16 bits) into
  // dst (and alpha, when not null).
  void StoreRow(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* alpha) const {
    const std::size_t sample_bytes = two_bytes_ ? 2 : 1;
    for (std::int32_t x = 0; x < Width(); ++x, src += std::size_t(channels_) * sample_bytes, dst += 3) {
      for (std::size_t c = 0; c < 3; ++c) dst[c] = two_bytes_ ? SixteenBitsTo8(src + 2 * c) : src[c];
      if (alpha != nullptr) alpha[x] = two_bytes_ ? SixteenBitsTo8(src + 6) : src[3];
    }
  }

  Metadata ReadMetadata() {
    Metadata metadata;
    metadata.source_format = PictureFormat::kPng;
    metadata.lossless = true;
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, info_, &exif_size, &exif) != 0 && exif != nullptr)
      metadata.exif.assign(exif, exif + exif_size);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 icc_size = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &icc, &icc_size) != 0 && icc != nullptr)
      metadata.icc.assign(icc, icc + icc_size);
    metadata.xmp = std::move(xmp_);
    return metadata;
  }

  bool AllRowsIn() const { return input_.rows_left == 0; }

  // Once the last row's read has ended without an error, whether the IDAT
  // chunks after the one libpng ended in hold more than the end of a
  // compressed stream. libpng reads one piece past the last row, and stops
  // there when it inflates to nothing, whether or not the stream's end is
  // in it: an end split over more chunks than that is left.
  void NoteWhatFollowsLastRow(bool read) {
    if (!read || !AllRowsIn()) return;
    constexpr std::uint64_t kLongestStreamEnd = 16;  // its last block's end, an empty block, the checksum
    std::uint64_t left = 0;
    std::array<std::uint8_t, 8> head{};
    for (std::uint64_t at = input_.Position(); at < input_.pixel_data_end && chunk_heads_(at, head);
         at += kChunkFraming + ChunkLength(head))
      left += ChunkLength(head);
    if (left > kLongestStreamEnd) input_.data_after_last_row = true;
  }

  [[noreturn]] void Fail() {
    RethrowReadFailure();
    throw PlatformError(ErrorKind::kInvalidBitmap, "PNG: " + errors_.message);
  }
  // A file that could not be read fails with the read error, not as
  // broken data.
  void RethrowReadFailure() const {
    if (input_.failure) std::rethrow_exception(input_.failure);
  }

  PngErrors errors_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngInput input_;
  ChunkHeadReader chunk_heads_;  // of the whole file
  Metadata metadata_;
  bool ended_early_ = false;  // the data broke or ended: the rows from there on are black
  int channels_ = 3;
  bool two_bytes_ = false;
  int passes_ = 1;
  int bits_per_pixel_ = 8;  // as the file stores them
  std::size_t row_bytes_ = 0;
  std::vector<std::uint8_t> row_;
  std::vector<std::uint8_t> whole_rows_;
  std::vector<std::uint8_t> xmp_;  // filled while libpng reads the chunks
};

struct MemoryOutput {
  std::vector<std::uint8_t> bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
  auto* output = static_cast<MemoryOutput*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    output->bytes.insert(output->bytes.end(), data, data + count);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}

void FlushMemory(png_structp) {}

// Encoded bytes go to a file a buffer at a time. A failed write is kept
// and libpng's step is left as on its own errors.
struct FileOutput {
  FileReplacement* file = nullptr;
  std::vector<std::uint8_t> buffer;
  std::exception_ptr failure;
};

void FlushFile(png_structp png) {
  auto* output = static_cast<FileOutput*>(png_get_io_ptr(png));
  try {
    output->file->Write(output->buffer);
    output->buffer.clear();
  } catch (...) {
    output->failure = std::current_exception();
  }
  if (output->failure) png_error(png, "writing the file failed");
}

void WriteToFile(png_structp png, png_bytep data, png_size_t count) {
  auto* output = static_cast<FileOutput*>(png_get_io_ptr(png));
  constexpr std::size_t kBufferBytes = std::size_t{256} << 10;
  try {
    output->buffer.insert(output->buffer.end(), data, data + count);
  } catch (...) {
    output->failure = std::current_exception();
  }
  if (output->failure) png_error(png, "out of memory");
  if (output->buffer.size() >= kBufferBytes) FlushFile(png);
}

// Encodes rows into memory, or into a file.
class PngEncoder {
 public:
  PngEncoder() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, JumpOnError, IgnoreWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngEncoder() { png_destroy_write_struct(&png_, &info_); }
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  std::vector<std::uint8_t> Encode(const PixelImage& image, const EncodeOptions& options) {
    Start(image.Width(), image.Height(), image.HasAlpha(), MetadataToWrite(image.GetMetadata(), options), nullptr);
    WriteBand(image.Data(), image.Alpha(), image.Height());
    Finish();
    return std::move(output_.bytes);
  }

  // Starts a width x height picture (with alpha or not) with its metadata,
  // written to file, or to memory when file is null. Throws PlatformError.
  void Start(std::int32_t width, std::int32_t height, bool alpha, const Metadata& metadata, FileReplacement* file) {
    if (png_ == nullptr || info_ == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
    width_ = width;
    if (alpha) row_.resize(4 * static_cast<std::size_t>(width));
    xmp_ = std::string(metadata.xmp.begin(), metadata.xmp.end());
    file_output_.file = file;
    Step([&] { WriteHeader(width, height, alpha, metadata); });
  }

  // Encodes the next count rows (3 x width bytes a row) with their alpha
  // (width bytes a row; null when the picture has none).
  void WriteBand(const std::uint8_t* rows, const std::uint8_t* alpha, std::int32_t count) {
    Step([&] {
      for (std::int32_t y = 0; y < count; ++y)
        png_write_row(png_, RowToWrite(rows + 3 * std::size_t(y) * std::size_t(width_),
                                       alpha == nullptr ? nullptr : alpha + std::size_t(y) * std::size_t(width_)));
    });
  }

  void Finish() {
    Step([&] {
      // Without the info: libpng would write the eXIf chunk a second time.
      png_write_end(png_, nullptr);
      if (file_output_.file != nullptr) FlushFile(png_);
    });
  }

 private:
  template <typename Work>
  void Step(Work work) {
    if (RunPngStep(errors_, work)) return;
    if (file_output_.failure) std::rethrow_exception(file_output_.failure);
    throw PlatformError(ErrorKind::kStreamWriteError, "PNG: " + errors_.message);
  }

  void WriteHeader(std::int32_t width, std::int32_t height, bool alpha, const Metadata& metadata) {
    if (file_output_.file == nullptr)
      png_set_write_fn(png_, &output_, WriteToMemory, FlushMemory);
    else
      png_set_write_fn(png_, &file_output_, WriteToFile, FlushFile);
    // A profile libpng finds malformed is left out rather than failing the save.
    png_set_benign_errors(png_, 1);
    png_set_option(png_, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_compression_level(png_, kDeflateLevel);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!metadata.icc.empty())
      png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                   static_cast<png_uint_32>(metadata.icc.size()));
    if (!metadata.exif.empty())
      png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(metadata.exif.size()),
                     const_cast<png_bytep>(metadata.exif.data()));  // libpng copies it
    png_text xmp{};
    if (!xmp_.empty()) {
      xmp.compression = PNG_ITXT_COMPRESSION_NONE;
      xmp.key = const_cast<png_charp>(kXmpKeyword);
      xmp.text = xmp_.data();
      xmp.itxt_length = xmp_.size();
      png_set_text(png_, info_, &xmp, 1);
    }
    png_write_info(png_, info_);
    png_set_bgr(png_);
  }

  // The row, or for a picture with alpha the row with its alpha woven in.
  png_bytep RowToWrite(const std::uint8_t* row, const std::uint8_t* alpha) {
    std::uint8_t* pixels = const_cast<std::uint8_t*>(row);  // libpng only reads them
    if (alpha == nullptr) return pixels;
    for (std::size_t x = 0; x < std::size_t(width_); ++x) {
      std::memcpy(&row_[4 * x], pixels + 3 * x, 3);
      row_[4 * x + 3] = alpha[x];
    }
    return row_.data();
  }

  PngErrors errors_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  MemoryOutput output_;
  FileOutput file_output_;
  std::int32_t width_ = 0;
  std::string xmp_;
  std::vector<std::uint8_t> row_;
};

// Whether a metadata chunk (eXIf, iTXt) follows the first pixel data:
// libpng reads those only after the last row. Malformed chunk lists count
// as yes.
bool MetadataAfterPixels(std::uint64_t size, const ChunkHeadReader& head_at) {
  bool pixels_seen = false;
  std::array<std::uint8_t, 8> head{};
  for (std::uint64_t at = kSignatureSize; at + 8 <= size;) {
    if (!head_at(at, head)) return true;
    if (ChunkIs(head, "IEND")) return false;
    if (ChunkIs(head, "IDAT")) pixels_seen = true;
    if (pixels_seen && (ChunkIs(head, "eXIf") || ChunkIs(head, "iTXt"))) return true;
    const std::uint64_t length = ChunkLength(head);
    if (length > size - at - 8 || size - at - 8 - length < 4) return true;
    at += kChunkFraming + length;
  }
  return true;
}

// The rows of a PNG file without interlacing or alpha decoded band by band,
// top first, the file read a piece at a time as the rows need it.
class PngRowReader final : public TopFirstRowReader {
 public:
  PngRowReader(std::unique_ptr<InputFile> file, std::int64_t max_pixels) : file_(std::move(file)) {
    decoder_.Start(*file_, max_pixels);
    width_ = decoder_.Width();
    height_ = decoder_.Height();
    metadata_ = decoder_.MetadataSoFar();
  }

  bool Streamable() const {
    return !decoder_.Interlaced() && !decoder_.HasAlpha() && !MetadataAfterPixels(file_->Size(), ChunkHeadsOf(*file_));
  }

 private:
  void ReadNextRows(std::int32_t count, std::uint8_t* out) override {
    decoder_.ReadBand(out, nullptr, count);
    rows_read_ += count;
    if (rows_read_ == height_) decoder_.Finish();
    facts_.ended_early = decoder_.EndedEarly();
    facts_.data_after_last_row = decoder_.DataAfterLastRow();
  }

  std::unique_ptr<InputFile> file_;
  PngDecoder decoder_;  // after the file: destroyed before it
  std::int32_t rows_read_ = 0;
};

// A PNG file encoded band by band, top first.
class PngRowWriter final : public TopFirstRowWriter {
 public:
  PngRowWriter(const std::string& file_name, std::int32_t width, std::int32_t height, const Metadata& metadata,
               const std::string& output_root)
      : TopFirstRowWriter(file_name, height, output_root) {
    encoder_.Start(width, height, false, metadata, &File());
  }

 private:
  void WriteNextRows(std::int32_t count, const std::uint8_t* rows) override {
    encoder_.WriteBand(rows, nullptr, count);
  }
  void FinishEncoding() override { encoder_.Finish(); }

  PngEncoder encoder_;
};

}  // namespace

PixelImage DecodePng(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  PngDecoder decoder;
  return decoder.Decode(bytes, max_pixels);
}

std::vector<std::uint8_t> EncodePng(const PixelImage& image, const EncodeOptions& options) {
  PngEncoder encoder;
  return encoder.Encode(image, options);
}

std::unique_ptr<PictureRowReader> OpenPngRows(std::unique_ptr<InputFile> file, std::int64_t max_pixels) {
  auto reader = std::make_unique<PngRowReader>(std::move(file), max_pixels);
  if (!reader->Streamable()) return nullptr;
  return reader;
}

std::unique_ptr<PictureRowWriter> CreatePngRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                const Metadata& metadata, const std::string& output_root) {
  return std::make_unique<PngRowWriter>(file_name, width, height, metadata, output_root);
}

}  // namespace quorvel
