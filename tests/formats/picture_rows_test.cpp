// Picture files read a band of rows at a time: JPEG and PNG files are read
// a piece at a time as their rows need them, so segments and chunks that
// straddle the pieces, and data that ends early, must give the bytes,
// metadata and damage LoadPictureFile gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

using test::ExifBlob;
using test::PngBuilder;
using test::ScratchFolder;
using test::WriteBytes;
using test::XmpPacket;

// Noise compresses badly: the files span many of the reader's pieces.
PixelImage NoisePicture(int width, int height) {
  PixelImage picture;
  picture.SetSize(width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int i = 0; i < 3 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  Metadata metadata;
  metadata.exif = ExifBlob(false, 1);
  metadata.xmp = XmpPacket();
  picture.SetMetadata(metadata);
  return picture;
}

std::vector<std::uint8_t> Encoded(PictureFormat format) { return EncodePicture(NoisePicture(640, 400), format); }

// Three comment segments of the largest size after the start-of-image
// marker: libjpeg skips them unread, across the reader's pieces.
std::vector<std::uint8_t> JpegWithLongSkippedSegments() {
  std::vector<std::uint8_t> jpeg = Encoded(PictureFormat::kJpeg);
  std::vector<std::uint8_t> comments;
  for (int i = 0; i < 3; ++i) {
    comments.insert(comments.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    // End-of-image markers inside: a skip that lands wrong ends the picture.
    for (int k = 0; k < (0xFFFF - 3) / 2; ++k) comments.insert(comments.end(), {0xFF, 0xD9});
    comments.push_back(static_cast<std::uint8_t>(i));
  }
  jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
  return jpeg;
}

// A 200 kB text chunk before the pixels, which libpng skips unread.
std::vector<std::uint8_t> PngWithLongTextChunk() {
  std::vector<std::uint8_t> png = Encoded(PictureFormat::kPng);
  std::vector<std::uint8_t> text(200000, 'x');
  text[8] = 0;  // the keyword's end
  std::vector<std::uint8_t> chunk;
  PngBuilder::Chunk(chunk, "tEXt", text);
  constexpr std::size_t kAfterHeader = 8 + 25;  // signature, IHDR
  png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return png;
}

std::vector<std::uint8_t> CutTo(std::vector<std::uint8_t> bytes, double fraction) {
  bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
  return bytes;
}

struct RowsCase {
  const char* name;
  std::vector<std::uint8_t> (*bytes)();
  bool ended_early;
};

TEST(PictureRows, BandsReadFromTheFileGiveWhatLoadingItWholeGives) {
  const RowsCase cases[] = {
      {"jpeg.jpg", [] { return Encoded(PictureFormat::kJpeg); }, false},
      {"jpeg-long-segments.jpg", JpegWithLongSkippedSegments, false},
      {"jpeg-cut.jpg", [] { return CutTo(JpegWithLongSkippedSegments(), 0.6); }, true},
      {"png.png", [] { return Encoded(PictureFormat::kPng); }, false},
      {"png-long-text.png", PngWithLongTextChunk, false},
  };
  const ScratchFolder folder;
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (folder / c.name).string();
    WriteBytes(file, c.bytes());
    PixelImage whole;
    LoadPictureFile(whole, file);
    ASSERT_EQ(whole.Facts().ended_early, c.ended_early);

    std::unique_ptr<PictureRowReader> reader = OpenPictureRows(file);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->Width(), whole.Width());
    ASSERT_EQ(reader->Height(), whole.Height());
    constexpr std::int32_t kBandRows = 7;  // does not divide the height
    std::vector<std::uint8_t> band(static_cast<std::size_t>(kBandRows * whole.Stride()));
    for (std::int32_t first = 0; first < whole.Height(); first += kBandRows) {
      const std::int32_t count = std::min(kBandRows, whole.Height() - first);
      reader->ReadRows(first, count, band.data());
      for (std::int32_t y = 0; y < count; ++y)
        ASSERT_EQ(std::memcmp(band.data() + y * whole.Stride(), whole.Row(first + y), whole.Stride()), 0)
            << "row " << first + y;
    }
    EXPECT_EQ(reader->Facts().ended_early, c.ended_early);
    EXPECT_EQ(reader->GetMetadata().exif, whole.GetMetadata().exif);
    EXPECT_EQ(reader->GetMetadata().xmp, whole.GetMetadata().xmp);
  }
}

}  // namespace
}  // namespace quorvel
