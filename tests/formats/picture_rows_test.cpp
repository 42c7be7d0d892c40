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
#include "formats/bmp_codec.h"
#include "formats/exif_orientation.h"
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
  PixelImage picture = test::NoisePicture(width, height);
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

// A TIFF whose strips from the middle on cannot be inflated: the rows
// before them kept, the rest black.
std::vector<std::uint8_t> TiffWithSpoiltStrips() {
  std::vector<std::uint8_t> tiff = Encoded(PictureFormat::kTiff);
  std::fill(tiff.begin() + static_cast<std::ptrdiff_t>(tiff.size() / 2),
            tiff.begin() + static_cast<std::ptrdiff_t>(tiff.size() / 2 + 4000), std::uint8_t{0xFF});
  return tiff;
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
      {"tiff.tif", [] { return Encoded(PictureFormat::kTiff); }, false},
      {"tiff-spoilt.tif", TiffWithSpoiltStrips, true},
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

// libjpeg-turbo's own decoder at a reduced size; its BMP output read by
// our BMP reader.
PixelImage ScaledByDjpeg(const std::string& jpeg, int denominator, const ScratchFolder& folder) {
  const std::string out = (folder / "djpeg.bmp").string();
  const std::string command = std::string("'") + QUORVEL_DJPEG + "' -scale 1/" + std::to_string(denominator) +
                              " -bmp -outfile '" + out + "' '" + jpeg + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return DecodeBmp(test::ReadBytes(out));
}

bool SamePixels(const PixelImage& a, const PixelImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (std::int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Stride())) != 0) return false;
  return true;
}

// The decoder's reduction of a JPEG is libjpeg's scaled decode, the largest
// that keeps the asked size, for rows and for the whole picture; a turned
// photo is turned as loading turns it; nothing where no reduction fits, for
// a progressive JPEG or another format.
TEST(PictureRows, AJpegIsReducedByLibjpegsScaledDecode) {
  const ScratchFolder folder;
  PixelImage picture = NoisePicture(4400, 300);
  const std::string upright = (folder / "upright.jpg").string();
  SavePictureFile(picture, upright);
  const struct {
    std::int32_t min_width, min_height;
    int denominator;  // 0: no reduction
  } cases[] = {{2048, 140, 2}, {2200, 150, 2}, {2201, 150, 0}, {1100, 38, 4}, {550, 38, 8}, {100, 10, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.min_width) + " x " + std::to_string(c.min_height));
    const auto limit = [&c](std::int32_t width, std::int32_t height) {
      EXPECT_EQ(width, 4400);
      EXPECT_EQ(height, 300);
      return ReducedSizeLimit{c.min_width, c.min_height};
    };
    std::unique_ptr<PictureRowReader> rows = OpenReducedPictureRows(upright, limit);
    PixelImage whole;
    EXPECT_EQ(LoadReducedPictureFile(whole, upright, limit), c.denominator != 0);
    if (c.denominator == 0) {
      EXPECT_EQ(rows, nullptr);
      EXPECT_TRUE(whole.Empty());
      continue;
    }
    const PixelImage expected = ScaledByDjpeg(upright, c.denominator, folder);
    ASSERT_NE(rows, nullptr);
    PixelImage read;
    read.SetSize(rows->Width(), rows->Height());
    rows->ReadRows(0, read.Height(), read.Data());
    EXPECT_TRUE(SamePixels(read, expected));
    EXPECT_TRUE(SamePixels(whole, expected));
  }

  const auto any_size = [](std::int32_t, std::int32_t) { return ReducedSizeLimit{100, 10}; };

  // Stored across with EXIF orientation 6: no rows, the whole picture turned.
  PixelImage stored;
  stored.SetSize(300, 4400);
  for (std::int32_t y = 0; y < stored.Height(); ++y)
    for (std::int32_t x = 0; x < stored.Width(); ++x) stored.SetPixel(x, y, picture.Pixel(y, stored.Width() - 1 - x));
  Metadata metadata;
  metadata.exif = ExifWithOnlyOrientation(6);
  stored.SetMetadata(metadata);
  const std::string turned = (folder / "turned.jpg").string();
  SavePictureFile(stored, turned);
  // The limit is asked for the upright size, and kept upright.
  const auto upright_limit = [](std::int32_t width, std::int32_t height) {
    EXPECT_EQ(width, 4400);
    EXPECT_EQ(height, 300);
    return ReducedSizeLimit{2048, 140};
  };
  EXPECT_EQ(OpenReducedPictureRows(turned, upright_limit), nullptr);
  PixelImage whole;
  ASSERT_TRUE(LoadReducedPictureFile(whole, turned, upright_limit));
  PixelImage expected = ScaledByDjpeg(turned, 2, folder);
  TurnUpright(expected, 6);
  EXPECT_EQ(whole.Width(), 2200);
  EXPECT_TRUE(SamePixels(whole, expected));

  // A progressive JPEG is read whole: its start reads all of it.
  const std::string progressive = (folder / "progressive.jpg").string();
  WriteBytes(progressive, test::LibjpegFile(4400, 64, 3, JCS_RGB, true));
  EXPECT_EQ(OpenPictureRows(progressive), nullptr);
  EXPECT_EQ(OpenReducedPictureRows(progressive, any_size), nullptr);
  EXPECT_FALSE(LoadReducedPictureFile(whole, progressive, any_size));

  // Other formats have no such reduction.
  const std::string png = (folder / "picture.png").string();
  SavePictureFile(picture, png);
  EXPECT_EQ(OpenReducedPictureRows(png, any_size), nullptr);
  EXPECT_FALSE(LoadReducedPictureFile(whole, png, any_size));
}

// Bands are offered for the formats whose encoders and decoders take rows a
// band at a time, under each of their extensions in any case, and for no
// other: the band writer's file is what saving the picture whole writes.
TEST(PictureRows, BandsAreOfferedForBmpJpegPngAndTiffOnly) {
  const struct {
    const char* name;
    bool bands;
  } cases[] = {{"a.bmp", true},  {"b.JPG", true},   {"c.jpeg", true},  {"d.png", true},   {"e.tif", true},
               {"f.TIFF", true}, {"g.webp", false}, {"h.heic", false}, {"i.HEIF", false}, {"j.avif", false}};
  const ScratchFolder folder;
  PixelImage picture = NoisePicture(33, 21);
  picture.SetMetadata({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = (folder / (std::string("whole-") + c.name)).string();
    const std::string bands = (folder / (std::string("bands-") + c.name)).string();
    SavePictureFile(picture, whole);
    EXPECT_EQ(OpenPictureRows(whole) != nullptr, c.bands);
    std::unique_ptr<PictureRowWriter> writer =
        CreatePictureRows(bands, picture.Width(), picture.Height(), picture.Facts(), picture.GetMetadata(), {});
    ASSERT_EQ(writer != nullptr, c.bands);
    if (!writer) continue;
    if (writer->TopFirst()) {
      writer->WriteRows(0, picture.Height(), picture.Data());
    } else {
      for (std::int32_t y = picture.Height() - 1; y >= 0; --y) writer->WriteRows(y, 1, picture.Row(y));
    }
    writer->Commit();
    EXPECT_EQ(test::ReadBytes(bands), test::ReadBytes(whole));
  }
}

}  // namespace
}  // namespace quorvel
