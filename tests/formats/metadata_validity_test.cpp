// What the encoders write must be valid for every other reader: one eXIf
// chunk, no JPEG profile or segment beyond what the format can count, no
// EXIF that does not parse, no AVIF larger than readers take; and the EXIF
// orientation is found whichever integer type holds it.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform_error.h"
#include "formats/exif_orientation.h"
#include "formats/photo_codecs.h"
#include "formats/picture_files.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// How many chunks of the type a PNG file has.
int PngChunkCount(const std::vector<std::uint8_t>& png, const char* type) {
  int count = 0;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length =
        std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) ++count;
    at += 12 + length;
  }
  return count;
}

// An EXIF blob with the orientation stored as one LONG.
std::vector<std::uint8_t> ExifWithLongOrientation(bool big_endian, std::uint32_t orientation) {
  std::vector<std::uint8_t> exif = test::ExifBlob(big_endian, 1);
  // The second entry (at 8 + 2 + 12) is the orientation: type LONG, value in four bytes.
  const std::size_t entry = 8 + 2 + 12;
  exif[entry + (big_endian ? 3 : 2)] = 4;
  for (int i = 0; i < 4; ++i)
    exif[entry + 8 + std::size_t(i)] = static_cast<std::uint8_t>(orientation >> (8 * (big_endian ? 3 - i : i)));
  return exif;
}

TEST(MetadataValidity, PngCarriesItsExifOnce) {
  PixelImage picture = test::PatternPicture(4, 3);
  Metadata metadata;
  metadata.exif = test::ExifBlob(false, 1);
  picture.SetMetadata(metadata);
  const std::vector<std::uint8_t> png = EncodePicture(picture, PictureFormat::kPng);
  EXPECT_EQ(PngChunkCount(png, "eXIf"), 1);
  EXPECT_EQ(DecodePicture(png).GetMetadata().exif, metadata.exif);
}

TEST(MetadataValidity, JpegLeavesOutWithAWarningWhatNoSegmentCanHold) {
  PixelImage picture = test::PatternPicture(8, 8);
  Metadata metadata;
  metadata.icc = test::IccProfile(255 * 65519 + 1);  // one byte more than 255 segments hold
  metadata.exif = test::ExifBlob(false, 1);
  metadata.exif.resize(70000, 0);  // a maker note of 70 kB
  metadata.xmp = test::XmpPacket();
  picture.SetMetadata(metadata);
  std::vector<std::string> warnings;
  EncodeOptions options;
  options.warnings = &warnings;
  const Metadata kept = DecodePicture(EncodePicture(picture, PictureFormat::kJpeg, options)).GetMetadata();
  EXPECT_TRUE(kept.icc.empty());
  EXPECT_TRUE(kept.exif.empty());
  EXPECT_EQ(kept.xmp, metadata.xmp);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("70000 バイトの EXIF"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("16707346 バイトの ICC プロファイル"), std::string::npos) << warnings[1];

  // The largest profile that fits is kept whole.
  metadata.icc = test::IccProfile(255 * 65519);
  metadata.exif.clear();
  picture.SetMetadata(metadata);
  warnings.clear();
  EXPECT_EQ(DecodePicture(EncodePicture(picture, PictureFormat::kJpeg, options)).GetMetadata().icc, metadata.icc);
  EXPECT_TRUE(warnings.empty());
}

TEST(MetadataValidity, OrientationStoredAsLongIsAppliedAndReset) {
  for (const bool big_endian : {false, true}) {
    std::vector<std::uint8_t> exif = ExifWithLongOrientation(big_endian, 6);
    EXPECT_EQ(ExifOrientation(exif), 6);
    SetExifOrientation(exif, 1);
    EXPECT_EQ(exif, ExifWithLongOrientation(big_endian, 1));
  }
  // Through a file: a 3 x 2 picture stored under orientation 6 comes out 2 x 3.
  PixelImage stored = test::PatternPicture(3, 2);
  Metadata metadata;
  metadata.exif = ExifWithLongOrientation(false, 6);
  stored.SetMetadata(metadata);
  const PixelImage loaded = DecodePicture(EncodePicture(stored, PictureFormat::kPng));
  EXPECT_EQ(loaded.Width(), 2);
  EXPECT_EQ(loaded.Height(), 3);
  EXPECT_EQ(loaded.Pixel(1, 0), stored.Pixel(0, 0));  // the top left goes to the top right
  EXPECT_EQ(ExifOrientation(loaded.GetMetadata().exif), 1);
}

// A camera's EXIF, little-endian: IFD0 with the orientation and the Exif
// directory's pointer, the Exif directory with the pixel dimensions (width
// as SHORT, height as LONG), and IFD1 describing a thumbnail.
std::vector<std::uint8_t> CameraExif(int orientation, int width, int height) {
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
    put(tag, 2), put(type, 2), put(1, 4), put(value, 4);
  };
  // IFD0 at 8: two entries, then IFD1's offset.
  put(2, 2), entry(0x0112, 3, static_cast<std::uint32_t>(orientation)), entry(0x8769, 4, 38), put(68, 4);
  // The Exif directory at 38: two entries, no next.
  put(2, 2), entry(0xA002, 3, static_cast<std::uint32_t>(width)), entry(0xA003, 4, static_cast<std::uint32_t>(height)),
      put(0, 4);
  // IFD1 at 68: the thumbnail's offset and length.
  put(2, 2), entry(0x0201, 4, 98), entry(0x0202, 4, 4), put(0, 4);
  out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xD9});  // the thumbnail at 98
  return out;
}

TEST(MetadataValidity, ExifGoesOutDescribingTheUprightPicture) {
  PixelImage stored = test::PatternPicture(3, 2);
  Metadata metadata;
  metadata.exif = CameraExif(6, 3, 2);
  ASSERT_TRUE(ExifIsWellFormed(metadata.exif));
  stored.SetMetadata(metadata);
  const PixelImage loaded = DecodePicture(EncodePicture(stored, PictureFormat::kPng));
  ASSERT_EQ(loaded.Width(), 2);
  // Upright 2 x 3, orientation 1, and the thumbnail (unturned) no longer linked.
  std::vector<std::uint8_t> expected = CameraExif(1, 2, 3);
  expected[34] = 0;  // IFD0's link to IFD1
  EXPECT_EQ(loaded.GetMetadata().exif, expected);

  // Not turned: the thumbnail stays.
  metadata.exif = CameraExif(1, 3, 2);
  stored.SetMetadata(metadata);
  EXPECT_EQ(DecodePicture(EncodePicture(stored, PictureFormat::kJpeg)).GetMetadata().exif, metadata.exif);
}

TEST(MetadataValidity, IptcIsKeptWhereTheFormatCanHoldIt) {
  // Records 2:120 (caption) and 2:80 (by-line): marker 0x1C, record,
  // dataset, two-byte length, text.
  std::vector<std::uint8_t> iptc = {0x1C, 2, 120, 0, 11};
  test::Append(iptc, "A caption.");
  iptc.push_back('!');
  iptc.insert(iptc.end(), {0x1C, 2, 80, 0, 3, 'A', 'n', 'n'});  // 24 bytes in all
  PixelImage picture = test::PatternPicture(8, 8);
  Metadata metadata;
  metadata.iptc = iptc;
  picture.SetMetadata(metadata);
  const PixelImage from_jpeg = DecodePicture(EncodePicture(picture, PictureFormat::kJpeg));
  EXPECT_EQ(from_jpeg.GetMetadata().iptc, iptc);
  const PixelImage from_tiff = DecodePicture(EncodePicture(from_jpeg, PictureFormat::kTiff));
  EXPECT_EQ(from_tiff.GetMetadata().iptc, iptc);
  EXPECT_EQ(DecodePicture(EncodePicture(from_tiff, PictureFormat::kJpeg)).GetMetadata().iptc, iptc);
  // PNG has no place for it.
  EXPECT_TRUE(DecodePicture(EncodePicture(picture, PictureFormat::kPng)).GetMetadata().iptc.empty());
}

TEST(MetadataValidity, ExifThatDoesNotParseIsNotCopied) {
  const std::vector<std::vector<std::uint8_t>> broken = {
      {'I', 'I', 42, 0},                       // a header without its directory offset
      {'I', 'I', 42, 0, 8, 0, 0, 0, 0x20, 0},  // 32 entries announced, none there
      {'M', 'M', 0, 42, 0,  0, 0, 8, 0, 1, 0x01, 0x0F, 0,
       2,   0,   0, 0,  40, 0, 0, 1, 0, 0, 0,    0,    0},  // text beyond the end
      {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},      // no byte order
  };
  for (const std::vector<std::uint8_t>& exif : broken) {
    EXPECT_FALSE(ExifIsWellFormed(exif));
    PixelImage picture = test::PatternPicture(4, 4);
    Metadata metadata;
    metadata.exif = exif;
    picture.SetMetadata(metadata);
    for (const PictureFormat format : {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kWebp}) {
      const PixelImage loaded = DecodePicture(EncodePicture(picture, format));
      EXPECT_TRUE(loaded.GetMetadata().exif.empty()) << static_cast<int>(format);
      // Saved again (as to HEIC), nothing of it goes out.
      EXPECT_TRUE(DecodePicture(EncodePicture(loaded, PictureFormat::kPng)).GetMetadata().exif.empty());
    }
  }
  EXPECT_TRUE(ExifIsWellFormed(test::ExifBlob(false, 6)));
  EXPECT_TRUE(ExifIsWellFormed(test::ExifBlob(true, 1)));
  EXPECT_TRUE(ExifIsWellFormed(ExifWithOnlyOrientation(3)));
}

TEST(MetadataValidity, AnAvifLargerThanReadersTakeIsRefusedNamingTheLimit) {
  PixelImage wide;
  wide.SetSize(32769, 1);
  try {
    EncodePicture(wide, PictureFormat::kAvif);
    FAIL() << "written";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kStreamWriteError);
    EXPECT_NE(error.Detail().find("32768"), std::string::npos) << error.Detail();
  }
}

}  // namespace
}  // namespace quorvel
