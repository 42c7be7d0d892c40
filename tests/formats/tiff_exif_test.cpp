// A camera's EXIF information through TIFF: its descriptive tags in TIFF's
// main directory, the Exif and GPS directories as libtiff writes them, and
// back into an EXIF blob when the TIFF is read, so that a JPEG made from the
// TIFF carries it on.

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_test_support.h"
#include "formats/exif_blob.h"
#include "formats/exif_orientation.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

ExifEntry Text(std::uint16_t tag, const std::string& text) {
  ExifEntry entry{tag, kExifAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
  entry.value.assign(text.begin(), text.end());
  entry.value.push_back(0);
  return entry;
}

ExifEntry Numbers(std::uint16_t tag, std::uint16_t type, std::initializer_list<double> values) {
  ExifEntry entry{tag, type, 0, {}};
  for (const double v : values) entry.AppendNumber(v);
  return entry;
}

// A rational as it is stored: numerator, denominator.
ExifEntry Fraction(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator) {
  ExifEntry entry{tag, kExifRational, 1, {}};
  test::PutLe(entry.value, numerator, 4);
  test::PutLe(entry.value, denominator, 4);
  return entry;
}

const ExifEntry* Find(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  for (const ExifEntry& entry : entries)
    if (entry.tag == tag) return &entry;
  return nullptr;
}

std::string TextOf(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  const ExifEntry* entry = Find(entries, tag);
  if (entry == nullptr || entry->type != kExifAscii) return "(none)";
  return std::string(entry->value.begin(), std::find(entry->value.begin(), entry->value.end(), 0));
}

// The rational's stored terms, "n/d".
std::string FractionOf(const std::vector<ExifEntry>& entries, std::uint16_t tag) {
  const ExifEntry* entry = Find(entries, tag);
  if (entry == nullptr || entry->type != kExifRational || entry->value.size() < 8) return "(none)";
  const auto term = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{entry->value[at + i]} << (8 * i);
    return std::to_string(v);
  };
  return term(0) + "/" + term(4);
}

// What a camera writes: descriptive tags and the orientation in the first
// directory, exposure facts in the Exif directory, a position in the GPS
// directory; and entries libtiff cannot take: a tag it does not know and
// a rational stored as text.
ExifDirectories CameraDirectories() {
  ExifDirectories camera;
  camera.main = {Text(TIFFTAG_MAKE, "Quorvel test camera"), Text(TIFFTAG_MODEL, "QT-1"),
                 Text(TIFFTAG_COPYRIGHT, "(c) Quorvel tests"), Text(TIFFTAG_ARTIST, "A. Tester"),
                 Numbers(TIFFTAG_ORIENTATION, kExifShort, {1})};
  camera.exif = {Fraction(EXIFTAG_EXPOSURETIME, 1, 250),
                 Fraction(EXIFTAG_FNUMBER, 28, 10),
                 Numbers(EXIFTAG_ISOSPEEDRATINGS, kExifShort, {200}),
                 Text(EXIFTAG_DATETIMEORIGINAL, "2024:05:17 14:03:59"),
                 Numbers(EXIFTAG_FOCALLENGTH, kExifRational, {35}),
                 Text(EXIFTAG_SHUTTERSPEEDVALUE, "fast"),  // a type libtiff refuses for the tag
                 Text(0xC7F0, "unknown to libtiff")};
  ExifEntry version{EXIFTAG_EXIFVERSION, kExifUndefined, 4, {'0', '2', '3', '1'}};
  camera.exif.push_back(version);
  camera.gps = {Text(GPSTAG_LATITUDEREF, "N"), Numbers(GPSTAG_LATITUDE, kExifRational, {48, 51, 30})};
  return camera;
}

void ExpectCameraValues(const std::vector<std::uint8_t>& exif) {
  ASSERT_TRUE(ExifIsWellFormed(exif));
  EXPECT_EQ(ExifOrientation(exif), 1);
  const ExifDirectories kept = ReadExifDirectories(exif);
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_MAKE), "Quorvel test camera");
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_MODEL), "QT-1");
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_COPYRIGHT), "(c) Quorvel tests");
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_ARTIST), "A. Tester");
  EXPECT_EQ(TextOf(kept.exif, EXIFTAG_DATETIMEORIGINAL), "2024:05:17 14:03:59");
  EXPECT_EQ(FractionOf(kept.exif, EXIFTAG_EXPOSURETIME), "1/250");
  EXPECT_EQ(FractionOf(kept.exif, EXIFTAG_FNUMBER), "14/5");
  EXPECT_EQ(FractionOf(kept.exif, EXIFTAG_FOCALLENGTH), "35/1");
  const ExifEntry* iso = Find(kept.exif, EXIFTAG_ISOSPEEDRATINGS);
  ASSERT_NE(iso, nullptr);
  EXPECT_DOUBLE_EQ(iso->Number(0), 200);
  const ExifEntry* version = Find(kept.exif, EXIFTAG_EXIFVERSION);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->value, (std::vector<std::uint8_t>{'0', '2', '3', '1'}));
  EXPECT_EQ(TextOf(kept.gps, GPSTAG_LATITUDEREF), "N");
  const ExifEntry* latitude = Find(kept.gps, GPSTAG_LATITUDE);
  ASSERT_NE(latitude, nullptr);
  ASSERT_EQ(latitude->count, 3u);
  EXPECT_DOUBLE_EQ(latitude->Number(0), 48);
  EXPECT_DOUBLE_EQ(latitude->Number(1), 51);
  EXPECT_DOUBLE_EQ(latitude->Number(2), 30);
}

TEST(TiffExif, ACameraJpegMadeTiffAndBackKeepsItsExif) {
  const test::ScratchFolder folder;
  PixelImage picture = test::PatternPicture(24, 16);
  Metadata metadata;
  metadata.exif = BuildExif(CameraDirectories());
  picture.SetMetadata(metadata);
  const PixelImage from_jpeg = DecodePicture(EncodePicture(picture, PictureFormat::kJpeg));
  const std::vector<std::uint8_t> tiff_bytes = EncodePicture(from_jpeg, PictureFormat::kTiff);

  // The TIFF as another reader sees it: descriptive tags in the main
  // directory, upright, an Exif directory libtiff reads.
  const std::filesystem::path name = folder / "camera.tif";
  test::WriteBytes(name, tiff_bytes);
  TIFF* tiff = TIFFOpen(name.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  const char* make = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
  EXPECT_STREQ(make, "Quorvel test camera");
  std::uint16_t orientation = 0;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
  EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
  std::uint64_t exif_offset = 0;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif_offset));
  ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif_offset));
  const char* taken = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &taken));
  EXPECT_STREQ(taken, "2024:05:17 14:03:59");
  TIFFClose(tiff);

  const PixelImage from_tiff = DecodePicture(tiff_bytes);
  ASSERT_EQ(from_tiff.Width(), from_jpeg.Width());
  ASSERT_EQ(from_tiff.Height(), from_jpeg.Height());
  EXPECT_EQ(0, std::memcmp(from_tiff.Data(), from_jpeg.Data(), 3 * 24 * 16));
  {
    SCOPED_TRACE("read from the TIFF");
    ExpectCameraValues(from_tiff.GetMetadata().exif);
    // What libtiff could not take was left out.
    const ExifDirectories kept = ReadExifDirectories(from_tiff.GetMetadata().exif);
    EXPECT_EQ(Find(kept.exif, EXIFTAG_SHUTTERSPEEDVALUE), nullptr);
    EXPECT_EQ(Find(kept.exif, 0xC7F0), nullptr);
  }
  SCOPED_TRACE("the JPEG made from the TIFF");
  ExpectCameraValues(DecodePicture(EncodePicture(from_tiff, PictureFormat::kJpeg)).GetMetadata().exif);
}

// A TIFF with Exif and GPS directories, written band by band and read band
// by band: the bytes the whole picture's writer gives, and the rows and
// EXIF information loading it whole gives (its directories read aside
// before the rows).
TEST(TiffExif, ATiffWithExifDirectoriesGoesBandByBandAsWhole) {
  const test::ScratchFolder folder;
  PixelImage picture = test::PatternPicture(301, 45);
  Metadata metadata;
  metadata.exif = BuildExif(CameraDirectories());
  metadata.xmp = test::XmpPacket();
  picture.SetMetadata(metadata);
  const std::string whole_file = (folder / "whole.tif").string(), bands_file = (folder / "bands.tif").string();
  SavePictureFile(picture, whole_file);

  std::unique_ptr<PictureRowWriter> writer =
      CreatePictureRows(bands_file, picture.Width(), picture.Height(), {}, metadata, {});
  ASSERT_NE(writer, nullptr);
  constexpr std::int32_t kBandRows = 7;  // does not divide the height
  for (std::int32_t first = 0; first < picture.Height(); first += kBandRows)
    writer->WriteRows(first, std::min(kBandRows, picture.Height() - first), picture.Row(first));
  writer->Commit();
  EXPECT_TRUE(test::ReadBytes(bands_file) == test::ReadBytes(whole_file));
  // Its writer goes back in the file, which a FIFO does not allow: written whole.
  const std::string fifo = (folder / "pipe.tif").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(CreatePictureRows(fifo, picture.Width(), picture.Height(), {}, metadata, {}), nullptr);

  PixelImage whole;
  LoadPictureFile(whole, whole_file);
  std::unique_ptr<PictureRowReader> reader = OpenPictureRows(whole_file);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->Width(), whole.Width());
  ASSERT_EQ(reader->Height(), whole.Height());
  PixelImage banded;
  banded.SetSize(whole.Width(), whole.Height());
  for (std::int32_t first = 0; first < whole.Height(); first += kBandRows)
    reader->ReadRows(first, std::min(kBandRows, whole.Height() - first), banded.Row(first));
  EXPECT_EQ(0, std::memcmp(banded.Data(), whole.Data(), static_cast<std::size_t>(whole.Stride()) * 45));
  EXPECT_FALSE(reader->Facts().ended_early);
  EXPECT_EQ(reader->GetMetadata().exif, whole.GetMetadata().exif);
  EXPECT_EQ(reader->GetMetadata().xmp, whole.GetMetadata().xmp);
  ExpectCameraValues(reader->GetMetadata().exif);
}

TEST(TiffExif, AnExifDirectoryThatCannotBeReadLeavesThePictureAndTheMainTags) {
  PixelImage picture = test::PatternPicture(8, 6);
  Metadata metadata;
  metadata.exif = BuildExif(CameraDirectories());
  picture.SetMetadata(metadata);
  std::vector<std::uint8_t> tiff = EncodePicture(picture, PictureFormat::kTiff);
  // The main directory's Exif pointer (tag 34665, type IFD, one value) sent
  // past the end of the file.
  const std::vector<std::uint8_t> entry = {0x69, 0x87, 13, 0, 1, 0, 0, 0};
  const auto at = std::search(tiff.begin(), tiff.end(), entry.begin(), entry.end());
  ASSERT_NE(at, tiff.end());
  std::fill(at + 8, at + 12, std::uint8_t{0xF0});
  const PixelImage loaded = DecodePicture(tiff);
  EXPECT_EQ(0, std::memcmp(loaded.Data(), picture.Data(), 3 * 8 * 6));
  EXPECT_FALSE(loaded.Facts().ended_early);
  const ExifDirectories kept = ReadExifDirectories(loaded.GetMetadata().exif);
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_MAKE), "Quorvel test camera");
  EXPECT_TRUE(kept.exif.empty());
}

// A TIFF as libtiff's own programs write one: the picture's directory first,
// then the Exif directory, linked from it afterwards; stored turned.
std::vector<std::uint8_t> LibtiffFileWithExif(const PixelImage& picture, const test::ScratchFolder& folder) {
  const std::string name = (folder / "exif.tif").string();
  TIFF* tiff = TIFFOpen(name.c_str(), "w");
  const auto width = static_cast<std::uint32_t>(picture.Width());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
  TIFFSetField(tiff, TIFFTAG_MAKE, "Quorvel test camera");
  TIFFSetField(tiff, TIFFTAG_MODEL, "QT-1");
  TIFFSetField(tiff, TIFFTAG_COPYRIGHT, "(c) Quorvel tests");
  TIFFSetField(tiff, TIFFTAG_EXIFIFD, std::uint64_t{0});  // filled in below
  std::vector<std::uint8_t> row(3 * std::size_t{width});
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) row[3 * x + c] = picture.Row(y)[3 * x + 2 - c];
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  EXPECT_TRUE(TIFFWriteDirectory(tiff));
  EXPECT_EQ(TIFFCreateEXIFDirectory(tiff), 0);
  TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 1 / 250.0);
  TIFFSetField(tiff, EXIFTAG_FNUMBER, 2.8);
  TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2024:05:17 14:03:59");
  const std::uint16_t iso = 200;
  TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
  std::uint64_t exif_offset = 0;
  EXPECT_TRUE(TIFFWriteCustomDirectory(tiff, &exif_offset));
  EXPECT_TRUE(TIFFSetDirectory(tiff, 0));
  TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif_offset);
  EXPECT_TRUE(TIFFRewriteDirectory(tiff));
  TIFFClose(tiff);
  return test::ReadBytes(name);
}

TEST(TiffExif, ATiffWithAnExifDirectoryGivesItsValues) {
  const test::ScratchFolder folder;
  const PixelImage stored = test::PatternPicture(5, 3);
  const PixelImage loaded = DecodePicture(LibtiffFileWithExif(stored, folder));
  // Turned upright by the orientation, which the EXIF then no longer asks.
  EXPECT_EQ(loaded.Width(), 3);
  EXPECT_EQ(loaded.Height(), 5);
  const std::vector<std::uint8_t>& exif = loaded.GetMetadata().exif;
  ASSERT_TRUE(ExifIsWellFormed(exif));
  EXPECT_EQ(ExifOrientation(exif), 1);
  const ExifDirectories kept = ReadExifDirectories(exif);
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_MAKE), "Quorvel test camera");
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_MODEL), "QT-1");
  EXPECT_EQ(TextOf(kept.main, TIFFTAG_COPYRIGHT), "(c) Quorvel tests");
  EXPECT_EQ(TextOf(kept.exif, EXIFTAG_DATETIMEORIGINAL), "2024:05:17 14:03:59");
  EXPECT_EQ(FractionOf(kept.exif, EXIFTAG_EXPOSURETIME), "1/250");
  EXPECT_EQ(FractionOf(kept.exif, EXIFTAG_FNUMBER), "14/5");
  const ExifEntry* iso = Find(kept.exif, EXIFTAG_ISOSPEEDRATINGS);
  ASSERT_NE(iso, nullptr);
  EXPECT_DOUBLE_EQ(iso->Number(0), 200);
  EXPECT_TRUE(kept.gps.empty());
}

TEST(TiffExif, DirectoriesAreReadInEitherByteOrder) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    const ExifDirectories read = ReadExifDirectories(test::ExifBlob(big_endian, 6));
    EXPECT_EQ(TextOf(read.main, TIFFTAG_MAKE), "Quorvel test camera");
    const ExifEntry* orientation = Find(read.main, TIFFTAG_ORIENTATION);
    ASSERT_NE(orientation, nullptr);
    EXPECT_DOUBLE_EQ(orientation->Number(0), 6);
    // Built again little-endian, it reads the same.
    EXPECT_EQ(ExifOrientation(BuildExif(read)), 6);
  }
  // A directory pointer beyond the blob gives no directory, and no failure.
  ExifDirectories camera = CameraDirectories();
  std::vector<std::uint8_t> blob = BuildExif(camera);
  const ExifDirectories whole = ReadExifDirectories(blob);
  EXPECT_EQ(whole.exif.size(), camera.exif.size());
  blob.resize(blob.size() / 2);
  const ExifDirectories cut = ReadExifDirectories(blob);
  EXPECT_EQ(TextOf(cut.main, TIFFTAG_MAKE), "Quorvel test camera");
  EXPECT_LT(cut.exif.size() + cut.gps.size(), camera.exif.size() + camera.gps.size());
}

}  // namespace
}  // namespace quorvel
