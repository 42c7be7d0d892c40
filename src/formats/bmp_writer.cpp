// Writing BMP files: always uncompressed 24 bits, rows padded to 4 bytes,
// written from the picture's rows without a copy of the whole file.
// The file a picture was read from decides the rest: a core-header file is
// written back with the core header, a palette or RLE file keeps its colour
// table, and a 24-bit top-down file stays top-down.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/picture_rows.h"

namespace quorvel {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::int32_t kCoreMaxSide = 0xFFFF;  // the core header's 16-bit sizes
// Rows written in one call (two pieces each: pixels and padding).
constexpr std::int32_t kRowsPerWrite = 512;

void PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  PutU16(at, value);
  PutU16(at + 2, value >> 16);
}

// The headers and colour table of the file a picture is written as, and
// where its rows go.
struct BmpFilePlan {
  std::vector<std::uint8_t> head;  // file header, info or core header, colour table
  bool top_down = false;
  std::size_t row_bytes = 0;  // pixel bytes of a row
  std::size_t stride = 0;     // the same padded to 4 bytes
  std::size_t file_size = 0;

  // The picture row stored i-th in the file.
  std::int32_t PictureRow(std::int32_t i, std::int32_t height) const { return top_down ? i : height - 1 - i; }
};

// Throws PlatformError (stream write error) for a file beyond the format's
// 4 GB, which the pixel limit keeps every picture far below.
BmpFilePlan PlanBmpFile(const FileFacts& facts, std::int32_t width, std::int32_t height) {
  const bool core_header = facts.core_header && width <= kCoreMaxSide && height <= kCoreMaxSide;
  const bool keeps_palette = !core_header && (facts.bits_per_pixel <= 8 || facts.run_length);
  const std::size_t palette_entries = keeps_palette ? std::min(facts.palette.size(), kMaxPaletteEntries) : 0;

  BmpFilePlan plan;
  plan.top_down = facts.top_down && facts.bits_per_pixel == 24 && !core_header;
  const std::size_t header_size = core_header ? kCoreHeaderSize : kInfoHeaderSize;
  plan.row_bytes = 3 * static_cast<std::size_t>(width);
  plan.stride = (plan.row_bytes + 3) / 4 * 4;
  const std::size_t pixels_offset = kFileHeaderSize + header_size + 4 * palette_entries;
  const std::size_t pixel_bytes = plan.stride * static_cast<std::size_t>(height);
  plan.file_size = pixels_offset + pixel_bytes;
  if (plan.file_size > std::numeric_limits<std::uint32_t>::max()) throw PlatformError(ErrorKind::kStreamWriteError);

  plan.head.assign(pixels_offset, 0);
  std::uint8_t* out = plan.head.data();
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out + 2, static_cast<std::uint32_t>(plan.file_size));
  PutU32(out + 10, static_cast<std::uint32_t>(pixels_offset));

  std::uint8_t* header = out + kFileHeaderSize;
  PutU32(header, static_cast<std::uint32_t>(header_size));
  if (core_header) {
    PutU16(header + 4, static_cast<std::uint32_t>(width));
    PutU16(header + 6, static_cast<std::uint32_t>(height));
    PutU16(header + 8, 1);    // planes
    PutU16(header + 10, 24);  // bits per pixel
  } else {
    PutU32(header + 4, static_cast<std::uint32_t>(width));
    PutU32(header + 8, static_cast<std::uint32_t>(plan.top_down ? -height : height));
    PutU16(header + 12, 1);
    PutU16(header + 14, 24);
    // compression 0 (none), resolution 0 (unknown), important colours 0: all
    // already zero.
    PutU32(header + 20, static_cast<std::uint32_t>(pixel_bytes));
    PutU32(header + 32, static_cast<std::uint32_t>(palette_entries));
  }

  std::uint8_t* palette = header + header_size;
  for (std::size_t i = 0; i < palette_entries; ++i) {
    const ColorValue color = facts.palette[i];
    palette[4 * i + 0] = static_cast<std::uint8_t>(color >> 16);  // blue
    palette[4 * i + 1] = static_cast<std::uint8_t>(color >> 8);   // green
    palette[4 * i + 2] = static_cast<std::uint8_t>(color);        // red
  }
  return plan;
}

constexpr std::array<std::uint8_t, 3> kPadding{};

// Rows first .. end - 1 of a picture given by where each row is, written in
// the file's order in calls of kRowsPerWrite rows.
template <typename RowAt>
void WriteRowsInFileOrder(FileReplacement& file, const BmpFilePlan& plan, std::int32_t first, std::int32_t end,
                          RowAt row_at) {
  const std::span<const std::uint8_t> padding(kPadding.data(), plan.stride - plan.row_bytes);
  std::vector<std::span<const std::uint8_t>> pieces;
  pieces.reserve(2 * kRowsPerWrite);
  for (std::int32_t done = 0; done < end - first;) {
    const std::int32_t block = std::min(end - first - done, kRowsPerWrite);
    pieces.clear();
    for (std::int32_t k = done; k < done + block; ++k) {
      pieces.emplace_back(row_at(plan.top_down ? first + k : end - 1 - k), plan.row_bytes);
      if (!padding.empty()) pieces.push_back(padding);
    }
    file.Write(pieces);
    done += block;
  }
}

// A BMP file written band by band, in the order of its stored rows.
class BmpRowWriter final : public PictureRowWriter {
 public:
  BmpRowWriter(const std::string& file_name, std::int32_t width, std::int32_t height, const FileFacts& facts,
               const std::string& output_root)
      : plan_(PlanBmpFile(facts, width, height)), file_(file_name, output_root), height_(height) {
    file_.Write(plan_.head);
    next_ = plan_.top_down ? 0 : height;
  }

  bool TopFirst() const override { return plan_.top_down; }

  void WriteRows(std::int32_t first, std::int32_t count, const std::uint8_t* rows) override {
    if (plan_.top_down ? first != next_ : first + count != next_)
      throw std::logic_error("BmpRowWriter: bands out of order");
    WriteRowsInFileOrder(file_, plan_, first, first + count,
                         [&](std::int32_t y) { return rows + static_cast<std::size_t>(y - first) * plan_.row_bytes; });
    next_ = plan_.top_down ? first + count : first;
  }

  void Commit() override {
    if (next_ != (plan_.top_down ? height_ : 0)) throw std::logic_error("BmpRowWriter: rows missing");
    file_.Commit();
  }

 private:
  BmpFilePlan plan_;
  FileReplacement file_;
  std::int32_t height_;
  std::int32_t next_;  // top first: the next band's first row; bottom first: the last band's first row
};

}  // namespace

std::unique_ptr<PictureRowWriter> CreateBmpRows(const std::string& file_name, std::int32_t width, std::int32_t height,
                                                const FileFacts& facts, const std::string& output_root) {
  return std::make_unique<BmpRowWriter>(file_name, width, height, facts, output_root);
}

std::vector<std::uint8_t> EncodeBmp(const PixelImage& image) {
  if (image.Empty()) return {};
  const BmpFilePlan plan = PlanBmpFile(image.Facts(), image.Width(), image.Height());
  std::vector<std::uint8_t> bytes = plan.head;
  bytes.resize(plan.file_size, 0);
  std::uint8_t* rows = bytes.data() + plan.head.size();
  for (std::int32_t i = 0; i < image.Height(); ++i)
    std::memcpy(rows + static_cast<std::size_t>(i) * plan.stride, image.Row(plan.PictureRow(i, image.Height())),
                plan.row_bytes);
  return bytes;
}

void WriteBmpFile(const PixelImage& image, const std::string& file_name, const std::string& output_root) {
  if (image.Empty()) {
    FileReplacement file(file_name, output_root);  // an empty picture empties the file
    file.Commit();
    return;
  }
  const BmpFilePlan plan = PlanBmpFile(image.Facts(), image.Width(), image.Height());
  FileReplacement file(file_name, output_root);
  file.Write(plan.head);
  // Each block of rows goes out in one call, straight from the picture.
  WriteRowsInFileOrder(file, plan, 0, image.Height(), [&](std::int32_t y) { return image.Row(y); });
  file.Commit();
}

}  // namespace quorvel
