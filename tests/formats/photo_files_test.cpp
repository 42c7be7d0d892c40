// The photo formats: pixels decoded as the format's own tools decode them,
// metadata kept byte for byte, pictures stood upright by their EXIF
// orientation, every colour type and depth, broken files, and the format
// found from the content while saving follows the name.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bmp_test_support.h"
#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/exif_blob.h"
#include "formats/exif_orientation.h"
#include "formats/photo_codecs.h"
#include "formats/picture_files.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// Expected outcomes are compared with this text in full, or with it as a prefix followed by a
// detail in parentheses. An equality check against the bare constant therefore also proves that
// the error carried no detail.
const std::string kInvalid = "ビットマップイメージが不正です";
const std::string kOutOfMemory = "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。";

::testing::AssertionResult SamePixels(const PixelImage& actual, const PixelImage& expected) {
  // The sizes are compared first because the row loop runs over the height of the actual picture
  // and would otherwise ask the expected one for rows it does not have.
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                         << expected.Width() << "x" << expected.Height();
  for (int y = 0; y < actual.Height(); ++y) {
    // Whole strides are compared, with the stride taken from the actual picture, so both must lay
    // out their rows alike. Alpha lies in a plane of its own and is not looked at here; tests that
    // care compare Alpha() themselves.
    if (std::memcmp(actual.Row(y), expected.Row(y), static_cast<std::size_t>(actual.Stride())) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

// "message" or "message (detail)" of what decoding the bytes throws; "ok" when it does not.
std::string DecodeOutcome(const std::vector<std::uint8_t>& bytes, std::int64_t max_pixels = PixelImage::kMaxPixels) {
  // Only PlatformError is turned into text. Any other exception leaves the helper and fails the
  // running test, so a decoder that throws something else cannot pass as an expected outcome.
  try {
    DecodePicture(bytes, max_pixels);
    return "ok";
  } catch (const PlatformError& error) {
    return error.Detail().empty() ? error.what() : std::string(error.what()) + " (" + error.Detail() + ")";
  }
}

// The size must not exceed the number of bytes given, since the end iterator is formed without a
// check.
std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The picture turned by a quarter clockwise, mirrored left to right, and
// mirrored along the main diagonal: the steps every orientation is made of.
PixelImage Transformed(const PixelImage& source, const std::function<void(int, int, int&, int&)>& where, bool swap) {
  // The callback receives a source position and fills in the target position. It has to be one to
  // one, or some target pixels stay unwritten, and swap has to be true exactly when it exchanges
  // the axes, or positions fall outside the new size. Alpha is not carried over.
  PixelImage out;
  out.SetSize(swap ? source.Height() : source.Width(), swap ? source.Width() : source.Height());
  for (int y = 0; y < source.Height(); ++y) {
    for (int x = 0; x < source.Width(); ++x) {
      int tx = 0, ty = 0;
      where(x, y, tx, ty);
      out.SetPixel(tx, ty, source.Pixel(x, y));
    }
  }
  return out;
}

// How a camera stores an upright picture under each orientation: the
// inverse of what showing it does.
PixelImage StoredAs(const PixelImage& upright, int orientation) {
  // These are the sides of the upright picture. For orientations 5 to 8 the stored picture has
  // them exchanged, so tx runs up to h - 1 and ty up to w - 1.
  const int w = upright.Width(), h = upright.Height();
  switch (orientation) {
    case 2:
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = w - 1 - x, ty = y; }, false);
    case 3:
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = w - 1 - x, ty = h - 1 - y; }, false);
    case 4:
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = x, ty = h - 1 - y; }, false);
    // Mirroring along the main diagonal is its own inverse, so storing and showing use the same
    // mapping.
    case 5:
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = y, ty = x; }, true);
    // Shown turned a quarter clockwise: stored turned a quarter anticlockwise.
    case 6:
      // For a 5 x 3 upright picture the stored one is 3 x 5, and the top left pixel (0, 0) goes to
      // (0, 4), the bottom left. Turning that clockwise brings it back to the top left.
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = y, ty = w - 1 - x; }, true);
    case 7:
      // Mirrored along the other diagonal: with 5 x 3, pixel (0, 0) is stored at (2, 4), the
      // opposite corner.
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = h - 1 - y, ty = w - 1 - x; }, true);
    case 8:
      // The counterpart of case 6: with 5 x 3, pixel (0, 0) is stored at (2, 0), the top right,
      // and a quarter anticlockwise brings it home.
      return Transformed(
          upright, [&](int x, int y, int& tx, int& ty) { tx = h - 1 - y, ty = x; }, true);
    // Orientation 1, and any value outside 2 to 8, stores the picture unchanged.
    default: {
      PixelImage copy;
      copy.CopyFrom(upright);
      return copy;
    }
  }
}

// ---- Pixels -----------------------------------------------------------

TEST(PhotoFiles, LosslessFormatsGiveThePictureBackExactly) {
  // A row of 37 pixels is 111 bytes, not a multiple of four, so a mix-up between packed rows and
  // the padded rows of a BMP would show.
  const PixelImage picture = test::PatternPicture(37, 23);
  for (const PictureFormat format : {PictureFormat::kPng, PictureFormat::kTiff}) {
    const std::vector<std::uint8_t> bytes = EncodePicture(picture, format);
    EXPECT_EQ(SniffPictureFormat(bytes), format);
    const PixelImage decoded = DecodePicture(bytes);
    EXPECT_TRUE(SamePixels(decoded, picture)) << static_cast<int>(format);
    EXPECT_TRUE(decoded.GetMetadata().lossless);
    EXPECT_EQ(decoded.GetMetadata().source_format, format);
    EXPECT_FALSE(decoded.HasAlpha());
    // The same picture written as BMP decodes to the same pixels.
    EXPECT_TRUE(SamePixels(decoded, DecodeBmp(EncodeBmp(picture))));
  }
}

// djpeg is libjpeg-turbo's own decoder; its BMP output is read by our BMP reader.
PixelImage DecodedByDjpeg(const std::vector<std::uint8_t>& jpeg, const test::ScratchFolder& folder) {
  // The names are fixed, so each call overwrites the files of the one before. The folder must not
  // be shared by calls running at the same time.
  const auto in = folder / "in.jpg";
  const auto out = folder / "out.bmp";
  test::WriteBytes(in, jpeg);
  // The quotes keep paths with spaces in one piece when the shell splits the command.
  const std::string command =
      std::string("'") + QUORVEL_DJPEG + "' -bmp -outfile '" + out.string() + "' '" + in.string() + "'";
  // The non-fatal check is needed because gtest's ASSERT macros return without a value and cannot
  // be used in a function that returns a picture.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return DecodeBmp(test::ReadBytes(out));
}

TEST(PhotoFiles, JpegDecodesAsLibjpegTurboItselfDecodes) {
  const test::ScratchFolder folder;
  const PixelImage picture = test::PatternPicture(61, 35);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> jpeg;
  };
  // The greyscale check after the loop picks its file by position as cases[2], so that entry has
  // to stay third.
  const Case cases[] = {
      {"our default (quality 92, 4:4:4)", EncodeJpeg(picture, {})},
      {"quality 60, 4:2:0", EncodeJpeg(picture, {60})},
      {"greyscale", test::LibjpegFile(61, 35, 1, JCS_GRAYSCALE, false)},
      {"progressive", test::LibjpegFile(61, 35, 3, JCS_RGB, true)},
  };
  for (const Case& c : cases) {
    const PixelImage ours = DecodePicture(c.jpeg);
    EXPECT_TRUE(SamePixels(ours, DecodedByDjpeg(c.jpeg, folder))) << c.what;
    EXPECT_FALSE(ours.GetMetadata().lossless);
  }
  // Greyscale lands as three equal channels.
  const PixelImage grey = DecodePicture(cases[2].jpeg);
  // Row 17 is an arbitrary row within the 35. The channels must be exactly equal, not merely
  // close, as a grey JPEG has no chroma that could tint them.
  for (int x = 0; x < grey.Width(); ++x) {
    const std::uint8_t* p = grey.Row(17) + 3 * x;
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x;
  }
}

TEST(PhotoFiles, JpegQualityAndChromaFollowTheOptions) {
  const PixelImage picture = test::PatternPicture(64, 64);
  const std::vector<std::uint8_t> default_quality = EncodeJpeg(picture, {});
  // Comparing whole files pins the default quality at 92, and also requires the encoder to give
  // the same bytes for the same input.
  EXPECT_EQ(default_quality, EncodeJpeg(picture, {92}));
  EXPECT_GT(EncodeJpeg(picture, {100}).size(), default_quality.size());
  EXPECT_LT(EncodeJpeg(picture, {20}).size(), default_quality.size());
  // The luma sampling factors of the frame header: 1x1 (4:4:4) from 90 up, 2x2 below.
  auto luma_sampling = [](const std::vector<std::uint8_t>& jpeg) {
    // The search starts after the two-byte start marker and looks for a baseline (C0) or
    // progressive (C2) frame header. From its 0xFF on come marker 2, length 2, precision 1, height
    // 2, width 2, component count 1 and component id 1 bytes, which puts the first component's
    // sampling factors at offset 11.
    for (std::size_t i = 2; i + 11 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return int{jpeg[i + 11]};
    }
    // No sampling byte can equal -1, so a file without a frame header fails the comparisons below.
    return -1;
  };
  // The high half of the byte is the horizontal factor and the low half the vertical one. Testing
  // 90 and 89 fixes the switch between the two samplings to the exact quality.
  EXPECT_EQ(luma_sampling(EncodeJpeg(picture, {90})), 0x11);
  EXPECT_EQ(luma_sampling(EncodeJpeg(picture, {89})), 0x22);
}

TEST(PhotoFiles, PngColourTypesAndDepthsBecomeBlueGreenRed) {
  struct Case {
    const char* what;
    test::PngBuilder png;
    std::vector<std::uint8_t> expected_bgr;    // the 2 x 1 picture's row
    std::vector<std::uint8_t> expected_alpha;  // empty: no alpha plane
  };
  auto png = [](int depth, int type, std::vector<std::uint8_t> row) {
    test::PngBuilder b;
    b.width = 2;
    b.height = 1;
    b.bit_depth = depth;
    b.color_type = type;
    // Each PNG row starts with a filter byte. The picture is one row high, so a single one is
    // enough whatever the depth.
    b.rows = {0};  // filter: none
    b.rows.insert(b.rows.end(), row.begin(), row.end());
    return b;
  };
  // The 16-bit samples sit on both sides of the rounding step: 0x0080 gives 32640 + 32767 = 65407,
  // below 65535, so 0, while 0x0081 gives 32895 + 32767 = 65662, so 1. Keeping just the high byte
  // would turn 0x00FF and 0x0081 into 0. Alpha is scaled the same way: 0x1234 becomes 18.
  std::vector<Case> cases = {
      {"RGB 8", png(8, 2, {10, 20, 30, 40, 50, 60}), {30, 20, 10, 60, 50, 40}, {}},
      // 16 bits: (v * 255 + 32767) / 65535, so 0x00FF gives 1 and 0x0080 gives 0.
      {"RGB 16",
       png(16, 2, {0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0x7F, 0x00, 0x81}),
       {255, 0, 1, 1, 127, 128},
       {}},
      {"grey 8", png(8, 0, {7, 200}), {7, 7, 7, 200, 200, 200}, {}},
      {"grey 1", png(1, 0, {0x80}), {255, 255, 255, 0, 0, 0}, {}},
      {"grey 16", png(16, 0, {0x00, 0xFF, 0xFF, 0xFF}), {1, 1, 1, 255, 255, 255}, {}},
      {"grey + alpha 8", png(8, 4, {9, 100, 250, 0}), {9, 9, 9, 250, 250, 250}, {100, 0}},
      {"RGBA 8", png(8, 6, {1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 7, 6, 5}, {4, 8}},
      {"RGBA 16",
       png(16, 6, {0, 0, 0, 0xFF, 0, 0, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x81}),
       {0, 1, 0, 255, 255, 255},
       {18, 1}},
  };
  // At 4 bits the byte 0x10 holds index 1 and then index 0, high half first. The expected row
  // therefore begins with the second palette entry, 200, 201, 202 reversed with alpha 77, followed
  // by the first with alpha 255.
  test::PngBuilder palette = png(4, 3, {0x10});
  palette.chunks = {{"PLTE", {1, 2, 3, 200, 201, 202}}, {"tRNS", {255, 77}}};
  cases.push_back({"palette 4 with transparency", palette, {202, 201, 200, 3, 2, 1}, {77, 255}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelImage decoded = DecodePicture(c.png.Bytes());
    ASSERT_EQ(decoded.Width(), 2);
    ASSERT_EQ(decoded.Height(), 1);
    // Six bytes are the two pixels of the single row, so any padding after them does not matter.
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.Data(), decoded.Data() + 6), c.expected_bgr);
    // This has to be fatal: the alpha bytes are read next and must exist, and a plane that appears
    // where none is expected is an error too.
    ASSERT_EQ(decoded.HasAlpha(), !c.expected_alpha.empty());
    if (decoded.HasAlpha()) {
      EXPECT_EQ(std::vector<std::uint8_t>(decoded.Alpha(), decoded.Alpha() + 2), c.expected_alpha);
    }
  }
}

TEST(PhotoFiles, InterlacedPngGivesTheSamePixels) {
  // Neither side is a multiple of 8, so the coarse passes end in partly filled steps: the first
  // has 2 columns and 2 rows, the second 1 column and 2 rows.
  const PixelImage picture = test::PatternPicture(11, 9);
  test::PngBuilder plain, interlaced;
  for (test::PngBuilder* b : {&plain, &interlaced}) {
    b->width = 11;
    b->height = 9;
  }
  interlaced.interlace = 1;
  // Adam7 passes: (x0, y0, dx, dy) of each of the seven.
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  // PixelImage keeps blue first while PNG rows want red first, hence the reversed order.
  auto put_rgb = [&](std::vector<std::uint8_t>& rows, int x, int y) {
    const std::uint8_t* p = picture.Row(y) + 3 * x;
    rows.insert(rows.end(), {p[2], p[1], p[0]});
  };
  for (int y = 0; y < 9; ++y) {
    plain.rows.push_back(0);
    for (int x = 0; x < 11; ++x) put_rgb(plain.rows, x, y);
  }
  for (const auto& pass : passes) {
    // A pass without columns has no rows in the file, not even filter bytes. At width 11 each pass
    // has columns, so this matters only if the width is reduced to 4 or less.
    if (pass[0] >= 11) continue;
    for (int y = pass[1]; y < 9; y += pass[3]) {
      // Each row of each pass is a PNG row of its own and needs its own filter byte, so the
      // interlaced data is longer than the plain data.
      interlaced.rows.push_back(0);
      for (int x = pass[0]; x < 11; x += pass[2]) put_rgb(interlaced.rows, x, y);
    }
  }
  EXPECT_TRUE(SamePixels(DecodePicture(plain.Bytes()), picture));
  EXPECT_TRUE(SamePixels(DecodePicture(interlaced.Bytes()), picture));
}

TEST(PhotoFiles, TiffLayoutsBecomeBlueGreenRed) {
  struct Case {
    const char* what;
    test::TiffBuilder tiff;
    std::vector<std::uint8_t> expected_bgr;  // the 2 x 1 picture's row
    std::vector<std::uint8_t> expected_alpha;
  };
  auto tiff = [](bool big_endian, int bits, int samples, int photometric, std::vector<std::uint8_t> strip) {
    test::TiffBuilder b;
    b.big_endian = big_endian;
    // Each entry is tag, field type (3 for 16-bit, 4 for 32-bit values) and values. Tag 258 needs
    // one depth per sample, hence the repeated value. The tags rise as TIFF wants them, and the
    // ones appended further down, 320 and 338, keep that order.
    b.entries = {
        {256, 4, {2}},
        {257, 4, {1}},
        {258, 3, std::vector<std::uint32_t>(static_cast<std::size_t>(samples), static_cast<std::uint32_t>(bits))},
        {259, 3, {1}},
        {262, 3, {static_cast<std::uint32_t>(photometric)}},
        {277, 3, {static_cast<std::uint32_t>(samples)}},
        {278, 4, {1}}};
    b.strip = std::move(strip);
    return b;
  };
  // The two RGB 16 cases hold the same samples in opposite byte orders and must give the same
  // pixels, scaled as in the PNG test. In the white-is-zero case 0x80 is a 1 bit and then a 0 bit,
  // so black comes first and white second.
  std::vector<Case> cases = {
      {"RGB 8", tiff(false, 8, 3, 2, {10, 20, 30, 40, 50, 60}), {30, 20, 10, 60, 50, 40}, {}},
      {"RGB 16 big-endian",
       tiff(true, 16, 3, 2, {0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0x80, 0x00, 0x7F, 0x7F, 0x00, 0x81}),
       {255, 0, 1, 1, 127, 128},
       {}},
      {"RGB 16 little-endian",
       tiff(false, 16, 3, 2, {0xFF, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x7F, 0x7F, 0x81, 0x00}),
       {255, 0, 1, 1, 127, 128},
       {}},
      {"grey 8", tiff(false, 8, 1, 1, {7, 200}), {7, 7, 7, 200, 200, 200}, {}},
      {"white is zero, 1 bit", tiff(false, 1, 1, 0, {0x80}), {0, 0, 0, 255, 255, 255}, {}},
      {"grey 16", tiff(false, 16, 1, 1, {0xFF, 0x00, 0xFF, 0xFF}), {1, 1, 1, 255, 255, 255}, {}},
  };
  test::TiffBuilder rgba = tiff(false, 8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  // Unassociated means the colours are not multiplied by the alpha, so they must come back
  // untouched: 1, 2, 3 stays 3, 2, 1 in blue-green-red order although its alpha is only 4.
  rgba.entries.push_back({338, 3, {2}});  // unassociated alpha
  cases.push_back({"RGBA 8", rgba, {3, 2, 1, 7, 6, 5}, {4, 8}});
  // The byte 0x1F holds two 4-bit indices, 1 and then 15, the last entry of the map.
  test::TiffBuilder palette = tiff(false, 4, 1, 3, {0x1F});
  // A TIFF colour map lists all reds, then all greens, then all blues, 16 of each at 4 bits. Entry
  // i therefore has its parts at i, 16 + i and 32 + i.
  std::vector<std::uint32_t> map(3 * 16, 0);
  // The map values are 16 bits wide and are scaled like samples: 0xFFFF gives 255, 0x00FF gives 1
  // and 0x8000 gives 128, which is 128, 1, 255 with blue first.
  map[1] = 0xFFFF, map[16 + 1] = 0x00FF, map[32 + 1] = 0x8000;  // entry 1: red, green, blue
  map[15] = 0x1111, map[16 + 15] = 0x2222, map[32 + 15] = 0x3333;
  palette.entries.push_back({320, 3, map});
  cases.push_back({"palette 4", palette, {128, 1, 255, 0x33, 0x22, 0x11}, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelImage decoded = DecodePicture(c.tiff.Bytes());
    ASSERT_EQ(decoded.Width(), 2);
    ASSERT_EQ(decoded.Height(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.Data(), decoded.Data() + 6), c.expected_bgr);
    ASSERT_EQ(decoded.HasAlpha(), !c.expected_alpha.empty());
    if (decoded.HasAlpha()) {
      EXPECT_EQ(std::vector<std::uint8_t>(decoded.Alpha(), decoded.Alpha() + 2), c.expected_alpha);
    }
  }
}

// A TIFF written with libtiff directly: tiles of 16 x 16 or separate
// planes, layouts our encoder never writes.
std::vector<std::uint8_t> LibtiffFile(const PixelImage& picture, bool tiled, bool separate_planes,
                                      const test::ScratchFolder& folder) {
  // The name is fixed, so a second call in the same folder replaces the file; the bytes are
  // returned, not the path.
  const std::string name = (folder / "layout.tif").string();
  TIFF* tiff = TIFFOpen(name.c_str(), "w");
  // TIFFSetField takes variable arguments and cannot convert them, so the sizes are passed in the
  // 32-bit unsigned type the library reads.
  const auto width = static_cast<std::uint32_t>(picture.Width());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    // One buffer serves all the tiles and is not cleared between them.
    std::vector<std::uint8_t> tile(16 * 16 * 3, 0);
    for (std::uint32_t top = 0; top < std::uint32_t(picture.Height()); top += 16) {
      for (std::uint32_t left = 0; left < width; left += 16) {
        for (std::uint32_t r = 0; r < 16; ++r) {
          for (std::uint32_t c = 0; c < 16; ++c) {
            // Cells beyond the picture's edge are skipped and keep what an earlier tile left
            // there. At 40 x 21 the tiles starting at column 32 have 8 real columns, so a decoder
            // that copied the full 16 would bring in foreign pixels.
            if (top + r >= std::uint32_t(picture.Height()) || left + c >= width) continue;
            const std::uint8_t* p = picture.Row(int(top + r)) + 3 * (left + c);
            for (int k = 0; k < 3; ++k) tile[(r * 16 + c) * 3 + k] = p[2 - k];
          }
        }
        // The sample argument is 0 and the tile is interleaved, so this branch fits the contiguous
        // layout only; do not combine tiled with separate_planes.
        TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
      }
    }
  } else {
    // Sized for interleaved samples. With separate planes just the first width bytes are filled,
    // which is all that such a scanline takes.
    std::vector<std::uint8_t> row(width * 3);
    // The plane loop is the outer one because a plane's rows are written one after another before
    // the next plane begins. Interleaved data needs a single pass.
    for (int plane = 0; plane < (separate_planes ? 3 : 1); ++plane) {
      for (int y = 0; y < picture.Height(); ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          for (int k = 0; k < 3; ++k) {
            const std::uint8_t v = picture.Row(y)[3 * x + std::size_t(2 - k)];
            // Plane 0 is red, which PixelImage keeps at offset 2, so k = plane selects byte 2 -
            // plane of each pixel.
            if (separate_planes && k == plane) row[x] = v;
            if (!separate_planes) row[3 * x + k] = v;
          }
        }
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), static_cast<std::uint16_t>(plane));
      }
    }
  }
  // Closing writes out the pending data and the directory, so the file must not be read before
  // this.
  TIFFClose(tiff);
  return test::ReadBytes(name);
}

TEST(PhotoFiles, TiledAndPlanarTiffsGiveThePictureBack) {
  const test::ScratchFolder folder;
  const PixelImage picture = test::PatternPicture(40, 21);
  EXPECT_TRUE(SamePixels(DecodePicture(LibtiffFile(picture, true, false, folder)), picture)) << "tiles";
  EXPECT_TRUE(SamePixels(DecodePicture(LibtiffFile(picture, false, true, folder)), picture)) << "separate planes";
}

TEST(PhotoFiles, AlphaIsKeptWhereTheFormatHasIt) {
  PixelImage picture = test::PatternPicture(19, 7);
  picture.AddAlpha();
  // 37 is odd and there are just 133 pixels, so the values modulo 256 are all different, and an
  // alpha value landing on the wrong pixel shows.
  for (int i = 0; i < 19 * 7; ++i) picture.Alpha()[i] = static_cast<std::uint8_t>(i * 37);
  for (const PictureFormat format : {PictureFormat::kPng, PictureFormat::kTiff}) {
    const PixelImage decoded = DecodePicture(EncodePicture(picture, format));
    EXPECT_TRUE(SamePixels(decoded, picture));
    ASSERT_TRUE(decoded.HasAlpha());
    EXPECT_EQ(0, std::memcmp(decoded.Alpha(), picture.Alpha(), 19 * 7)) << static_cast<int>(format);
  }
  // JPEG and BMP output drops the alpha: saving must neither fail because of it nor bring a plane
  // back on loading.
  for (const PictureFormat format : {PictureFormat::kJpeg, PictureFormat::kBmp})
    EXPECT_FALSE(DecodePicture(EncodePicture(picture, format)).HasAlpha());
}

// ---- Metadata and orientation -------------------------------------------

TEST(PhotoFiles, ExifXmpAndIccSurviveARoundTrip) {
  PixelImage picture = test::PatternPicture(16, 16);
  // A profile longer than one JPEG segment holds.
  const Metadata metadata{PictureFormat::kBmp, false, test::ExifBlob(true, 1), test::XmpPacket(),
                          test::IccProfile(150000)};
  // The source format set here is BMP, which none of the loop's files are, so the check on
  // kept.source_format proves that decoding sets it. A JPEG segment holds less than 64 KB, so the
  // 150000-byte profile has to be split over at least three and joined again.
  picture.SetMetadata(metadata);
  for (const PictureFormat format : {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kTiff}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Metadata kept = DecodePicture(EncodePicture(picture, format)).GetMetadata();
    EXPECT_EQ(kept.source_format, format);
    EXPECT_EQ(kept.xmp, metadata.xmp);
    EXPECT_EQ(kept.icc, metadata.icc);
    // JPEG and PNG must return the EXIF blob byte for byte, including its big-endian order.
    if (format != PictureFormat::kTiff) {
      EXPECT_EQ(kept.exif, metadata.exif);
      continue;
    }
    // TIFF keeps the tags in directories of its own and gives them back in a
    // little-endian blob, without the orientation 1, which needs no tag.
    ExifDirectories expected = ReadExifDirectories(metadata.exif);
    // Tag 0x0112 is the orientation. It is removed from the expected entries before they are built
    // into a blob to compare with.
    std::erase_if(expected.main, [](const ExifEntry& entry) { return entry.tag == 0x0112; });
    EXPECT_EQ(kept.exif, BuildExif(expected));
  }
}

TEST(PhotoFiles, ExifOrientationIsReadAndPatchedInBothByteOrders) {
  for (const bool big_endian : {false, true}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      std::vector<std::uint8_t> exif = test::ExifBlob(big_endian, orientation);
      EXPECT_EQ(ExifOrientation(exif), orientation);
      SetExifOrientation(exif, 1);
      // Comparing with a fresh blob of orientation 1 shows that patching changed the value in the
      // blob's own byte order and touched nothing else.
      EXPECT_EQ(exif, test::ExifBlob(big_endian, 1));
    }
  }
  // Malformed blobs read as 1 and are left alone.
  std::vector<std::uint8_t> cut = test::ExifBlob(false, 6);
  // Even a directory right behind the 8-byte header needs 8 + 2 + 12 = 22 bytes to hold its first
  // entry, so 20 bytes end inside it.
  cut.resize(20);  // the directory's entries end early
  EXPECT_EQ(ExifOrientation(cut), 1);
  const std::vector<std::uint8_t> cut_copy = cut;
  SetExifOrientation(cut, 1);
  EXPECT_EQ(cut, cut_copy);
  std::vector<std::uint8_t> far = test::ExifBlob(false, 6);
  // Bytes 4 to 7 hold the offset of the first directory, lowest byte first in this blob, so it now
  // points to 240 or beyond.
  far[4] = 0xF0;  // IFD0 beyond the blob
  EXPECT_EQ(ExifOrientation(far), 1);
  EXPECT_EQ(ExifOrientation({}), 1);
}

TEST(PhotoFiles, EveryOrientationLandsUprightAndIsSavedAsOne) {
  // The unequal sides make a forgotten exchange of width and height fail on size already.
  const PixelImage upright = test::PatternPicture(5, 3);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    PixelImage stored = StoredAs(upright, orientation);
    // Even orientations use a big-endian blob and odd ones a little-endian blob, so both byte
    // orders pass through the decoder.
    stored.SetMetadata({PictureFormat::kBmp, false, test::ExifBlob(orientation % 2 == 0, orientation), {}, {}});
    const PixelImage loaded = DecodePicture(EncodePicture(stored, PictureFormat::kPng));
    EXPECT_TRUE(SamePixels(loaded, upright));
    // Once the pixels are turned the tag must say 1, or the next load would turn them again. The
    // second round trip below checks just that.
    EXPECT_EQ(loaded.GetMetadata().exif, test::ExifBlob(orientation % 2 == 0, 1));
    // Saved again, it stays as it is.
    const PixelImage again = DecodePicture(EncodePicture(loaded, PictureFormat::kPng));
    EXPECT_TRUE(SamePixels(again, upright));
  }
}

TEST(PhotoFiles, OrientationTurnsAlphaWithTheColours) {
  PixelImage upright = test::PatternPicture(4, 2);
  upright.AddAlpha();
  for (int i = 0; i < 8; ++i) upright.Alpha()[i] = static_cast<std::uint8_t>(i + 1);
  PixelImage stored = StoredAs(upright, 6);  // 2 x 4: row x of the upright picture is column x here, read bottom up
  // StoredAs carries colours only, so the alpha plane is added and filled by hand.
  stored.AddAlpha();
  for (int y = 0; y < 4; ++y) {
    // The inverse of the mapping for orientation 6, where upright (x, y) is stored at (y, 3 - x).
    // Stored (0, 0) takes upright index 3, the value 4, and the pixel to its right takes index 7,
    // the value 8.
    for (int x = 0; x < 2; ++x) stored.Alpha()[y * 2 + x] = upright.Alpha()[x * 4 + (3 - y)];
  }
  stored.SetMetadata({PictureFormat::kBmp, false, test::ExifBlob(false, 6), {}, {}});
  const PixelImage loaded = DecodePicture(EncodePicture(stored, PictureFormat::kPng));
  EXPECT_TRUE(SamePixels(loaded, upright));
  ASSERT_TRUE(loaded.HasAlpha());
  EXPECT_EQ(0, std::memcmp(loaded.Alpha(), upright.Alpha(), 8));
}

TEST(PhotoFiles, JpegWithOrientationSixIsShownUpright) {
  // Four flat quadrants, so that the lossy coding cannot blur which is where.
  PixelImage upright;
  // The quadrants meet at column 16 and row 8, and in the stored 16 x 32 picture at column 8 and
  // row 16. Each 8 x 8 JPEG block therefore holds a single colour, and quality 95 keeps the chroma
  // at full resolution.
  upright.SetSize(32, 16);
  const ColorValue colours[4] = {0x0000FF, 0x00FF00, 0xFF0000,
                                 0xFFFFFF};  // top left, top right, bottom left, bottom right
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) upright.SetPixel(x, y, colours[(y >= 8) * 2 + (x >= 16)]);
  }
  PixelImage stored = StoredAs(upright, 6);
  stored.SetMetadata({PictureFormat::kBmp, false, test::ExifBlob(false, 6), {}, {}});
  const PixelImage loaded = DecodePicture(EncodeJpeg(stored, {95}));
  ASSERT_EQ(loaded.Width(), 32);
  ASSERT_EQ(loaded.Height(), 16);
  // One point in each quadrant, four pixels in from the outer corner on both axes, away from the
  // seams.
  const int probes[4][2] = {{4, 4}, {27, 4}, {4, 11}, {27, 11}};
  for (int i = 0; i < 4; ++i) {
    const ColorValue got = loaded.Pixel(probes[i][0], probes[i][1]);
    // Each channel is compared on its own with a tolerance of 8, since colour conversion and
    // quantising may shift even flat areas a little.
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((colours[i] >> shift) & 0xFF), 8) << i;
  }
  EXPECT_EQ(ExifOrientation(loaded.GetMetadata().exif), 1);
}

TEST(PhotoFiles, TiffOrientationTagLandsUpright) {
  test::TiffBuilder tiff;
  // Tag 274 with value 8 is the orientation, here in the TIFF's own directory and not in an EXIF
  // blob.
  tiff.entries = {{256, 4, {1}}, {257, 4, {2}}, {258, 3, {8, 8, 8}}, {259, 3, {1}},
                  {262, 3, {2}}, {274, 3, {8}}, {277, 3, {3}},       {278, 4, {2}}};
  tiff.strip = {1, 2, 3, 4, 5, 6};  // a column, top pixel first, to be turned a quarter anticlockwise
  const PixelImage loaded = DecodePicture(tiff.Bytes());
  ASSERT_EQ(loaded.Width(), 2);
  ASSERT_EQ(loaded.Height(), 1);
  // Turned anticlockwise, the top pixel 1, 2, 3 becomes the left one, so it comes first, with blue
  // in front.
  EXPECT_EQ(std::vector<std::uint8_t>(loaded.Data(), loaded.Data() + 6), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  // An empty blob also reads as 1, so this holds whether or not decoding leaves any EXIF behind.
  EXPECT_EQ(ExifOrientation(loaded.GetMetadata().exif), 1);
}

// ---- Broken files ---------------------------------------------------------

TEST(PhotoFiles, CmykAndOtherColourModelsFailClearly) {
  EXPECT_EQ(DecodeOutcome(test::LibjpegFile(8, 8, 4, JCS_CMYK, false)),
            kInvalid + " (JPEG: CMYK pictures are not supported)");
  test::TiffBuilder cmyk;
  cmyk.entries = {{256, 4, {1}}, {257, 4, {1}}, {258, 3, {8, 8, 8, 8}}, {259, 3, {1}},
                  {262, 3, {5}}, {277, 3, {4}}, {278, 4, {1}}};
  cmyk.strip = {0, 0, 0, 0};
  // rfind with position 0 is a starts-with test. Only the beginning is fixed; what follows in the
  // detail is left open.
  EXPECT_EQ(DecodeOutcome(cmyk.Bytes()).rfind(kInvalid + " (TIFF: unsupported kind of picture", 0), 0u);
}

TEST(PhotoFiles, TruncatedPixelDataLoadsWhatIsThereAndTheRestBlack) {
  // Noise, so that half the file holds about half the rows.
  PixelImage picture;
  picture.SetSize(64, 64);
  // A fixed seed makes the noise, and so the point where half the file ends, the same on every
  // run.
  std::uint32_t state = 12345;
  for (int i = 0; i < 3 * 64 * 64; ++i) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after very short
    // periods.
    picture.Data()[i] = static_cast<std::uint8_t>(state >> 24);
  }
  for (const PictureFormat format : {PictureFormat::kJpeg, PictureFormat::kPng}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::vector<std::uint8_t> whole = EncodePicture(picture, format);
    const PixelImage full = DecodePicture(whole);
    const PixelImage cut = DecodePicture(Prefix(whole, whole.size() / 2));
    ASSERT_EQ(cut.Width(), 64);
    ASSERT_EQ(cut.Height(), 64);
    // Rows of 64 pixels are 192 bytes, already a multiple of four, so eight rows can be compared
    // in one piece. Eight rows are also the height of one JPEG block.
    EXPECT_EQ(0, std::memcmp(cut.Row(0), full.Row(0), 3 * 64 * 8)) << "the first rows are there";
    const std::vector<std::uint8_t> black(3 * 64, 0);
    EXPECT_EQ(0, std::memcmp(cut.Row(63), black.data(), black.size())) << "the last row is black";
  }
}

TEST(PhotoFiles, BrokenHeadersAndUnknownContentHaveTheirMessages) {
  const PixelImage picture = test::PatternPicture(8, 8);
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(picture, {});
  const std::vector<std::uint8_t> png = EncodePng(picture, {});
  const std::vector<std::uint8_t> tiff = EncodeTiff(picture, {});
  EXPECT_EQ(DecodeOutcome(Prefix(jpeg, 40)).rfind(kInvalid + " (JPEG: ", 0), 0u);
  // 20 bytes are the 8-byte signature, the header chunk's length and type, and the width; the
  // height is already missing.
  EXPECT_EQ(DecodeOutcome(Prefix(png, 20)), kInvalid + " (PNG: premature end of data)");
  // A TIFF header alone takes 8 bytes, so 6 still identify the format but do not hold the
  // directory's offset.
  EXPECT_EQ(DecodeOutcome(Prefix(tiff, 6)).rfind(kInvalid + " (TIFF: ", 0), 0u);
  std::vector<std::uint8_t> bad_png = png;
  bad_png[16] ^= 0xFF;  // the width, so the header's checksum fails
  EXPECT_EQ(DecodeOutcome(bad_png).rfind(kInvalid + " (PNG: ", 0), 0u);
  // A text chunk claiming more than a gigabyte in a small file.
  std::vector<std::uint8_t> overlong(png.begin(), png.begin() + 33);
  // The length field says 0x4D002A3B, 1291856443 bytes. The chunk is slipped in at offset 33,
  // right after the signature (8) and the header chunk (25), and must be reported as missing data,
  // not as lack of memory.
  overlong.insert(overlong.end(), {0x4D, 0x00, 0x2A, 0x3B, 'i', 'T', 'X', 't', 'X', 'M', 'L'});
  overlong.insert(overlong.end(), png.begin() + 33, png.end());
  EXPECT_EQ(DecodeOutcome(overlong), kInvalid + " (PNG: premature end of data)");
  // These three bytes are enough for the content to count as JPEG, so the error must come from
  // that decoder and not from the BMP reader.
  std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0xFF};
  garbage.resize(200, 0x5A);
  EXPECT_EQ(DecodeOutcome(garbage).rfind(kInvalid + " (JPEG: ", 0), 0u);
  // Anything no photo format claims is the BMP reader's, with its own messages.
  const std::string zip = "PK this is no picture at all, but long enough";
  EXPECT_EQ(DecodeOutcome(std::vector<std::uint8_t>(zip.begin(), zip.end())), kInvalid);
  EXPECT_EQ(DecodeOutcome({'B', 'M', 1}), "ストリームからの読み込みエラー");
  // No bytes at all are no error but an empty picture, the counterpart of saving an empty picture
  // as zero bytes.
  EXPECT_TRUE(DecodePicture({}).Empty());
}

TEST(PhotoFiles, PicturesBeyondThePixelLimitFailBeforeAllocating) {
  test::PngBuilder png;
  png.width = 1000000;
  png.height = 1000000;
  // The pixel data is a single byte for 10^12 claimed pixels. Getting the memory message, and not
  // one about missing data, shows that the size is judged from the header.
  png.rows = {0};
  EXPECT_EQ(DecodeOutcome(png.Bytes()), kOutOfMemory);
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(test::PatternPicture(40, 30), {});
  // 40 x 30 is 1200 pixels: a limit of 1199 refuses the picture, and 1200 below lets it through,
  // so the limit itself is still allowed.
  EXPECT_EQ(DecodeOutcome(jpeg, 1199), kOutOfMemory);
  EXPECT_EQ(DecodeOutcome(EncodeTiff(test::PatternPicture(40, 30), {}), 1199), kOutOfMemory);
  EXPECT_EQ(DecodeOutcome(jpeg, 1200), "ok");
}

// ---- Files: the format from the content, the name for saving ---------------

TEST(PhotoFiles, ContentDecidesTheFormatNotTheName) {
  const test::ScratchFolder folder;
  const PixelImage picture = test::PatternPicture(9, 5);
  // A palette BMP named .jpg is read as the BMP it is.
  test::WriteBytes(folder / "bitmap.jpg", test::ReadBytes(test::CorpusFile("g/pal8.bmp")));
  PixelImage bitmap;
  LoadPictureFile(bitmap, (folder / "bitmap.jpg").string());
  // Eight bits per pixel means the palette picture was kept as it is and not widened to 24 bits.
  EXPECT_EQ(bitmap.BitsPerPixel(), 8);
  EXPECT_EQ(bitmap.GetMetadata().source_format, PictureFormat::kBmp);
  EXPECT_TRUE(bitmap.GetMetadata().lossless);
  // A JPEG named .bmp is read as JPEG.
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(picture, {});
  test::WriteBytes(folder / "photo.bmp", jpeg);
  PixelImage photo;
  LoadPictureFile(photo, (folder / "photo.bmp").string());
  EXPECT_TRUE(SamePixels(photo, DecodeJpeg(jpeg, PixelImage::kMaxPixels)));
  EXPECT_EQ(photo.GetMetadata().source_format, PictureFormat::kJpeg);
}

TEST(PhotoFiles, SavingFollowsTheNamesExtension) {
  const test::ScratchFolder folder;
  PixelImage picture = test::PatternPicture(9, 5);
  // The picture claims to come from a JPEG, so the names without a known extension show that
  // saving does not fall back on the source format.
  picture.SetMetadata({PictureFormat::kJpeg, false, test::ExifBlob(false, 1), {}, {}});
  const struct {
    const char* name;
    PictureFormat format;
  } cases[] = {
      {"a.jpg", PictureFormat::kJpeg},    {"b.JPEG", PictureFormat::kJpeg},   {"c.png", PictureFormat::kPng},
      {"d.Tif", PictureFormat::kTiff},    {"e.tiff", PictureFormat::kTiff},   {"f.bmp", PictureFormat::kBmp},
      {"retouched", PictureFormat::kBmp}, {"g.png.bak", PictureFormat::kBmp}, {"h.jpg.d/x", PictureFormat::kBmp}};
  // The folder must exist before saving into it. Its own name contains .jpg, which must not count:
  // only the last part of the path decides, and x has no extension.
  std::filesystem::create_directory(folder / "h.jpg.d");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PictureFormatFromName(c.name), c.format);
    const std::string file_name = (folder / c.name).string();
    SavePictureFile(picture, file_name);
    const std::vector<std::uint8_t> bytes = test::ReadBytes(file_name);
    // Sniffing the written bytes checks the real content, so a file with the right name but the
    // wrong encoder would fail.
    EXPECT_EQ(SniffPictureFormat(bytes), c.format);
    if (c.format == PictureFormat::kBmp) {
      // A photo saved as BMP is a plain 24-bit file.
      EXPECT_EQ(bytes, EncodeBmp(picture));
      EXPECT_EQ(DecodeBmp(bytes).BitsPerPixel(), 24);
    }
  }
  // For these formats only the mapping from the name is checked, in mixed case too; nothing is
  // saved.
  EXPECT_EQ(PictureFormatFromName("x.webp"), PictureFormat::kWebp);
  EXPECT_EQ(PictureFormatFromName("x.HEIC"), PictureFormat::kHeif);
  EXPECT_EQ(PictureFormatFromName("x.heif"), PictureFormat::kHeif);
  EXPECT_EQ(PictureFormatFromName("x.Avif"), PictureFormat::kAvif);
}

TEST(PhotoFiles, AnEmptyPictureIsSavedAsZeroBytesInEveryFormat) {
  const test::ScratchFolder folder;
  for (const char* name : {"a.jpg", "b.png", "c.tif"}) {
    SavePictureFile(PixelImage(), (folder / name).string());
    EXPECT_TRUE(test::ReadBytes(folder / name).empty()) << name;
  }
}

TEST(PhotoFiles, AFailedEncodeLeavesTheExistingFile) {
  const test::ScratchFolder folder;
  const auto path = folder / "keep.jpg";
  // The old content is not a picture, so a partly written or replaced file cannot be mistaken for
  // it.
  const std::vector<std::uint8_t> old_content(100, 0xAB);
  test::WriteBytes(path, old_content);
  PixelImage too_wide;
  too_wide.SetSize(70000, 1);  // beyond JPEG's 65500 pixels a side
  try {
    SavePictureFile(too_wide, path.string());
    // Reached only if saving did not throw. It records a failure without leaving the test, so the
    // checks on the file below still run.
    ADD_FAILURE() << "no error";
  } catch (const PlatformError& error) {
    EXPECT_EQ(std::string(error.what()), "ストリームへの書き込みエラー");
    EXPECT_EQ(error.Detail().rfind("JPEG: ", 0), 0u);
  }
  EXPECT_EQ(test::ReadBytes(path), old_content);
  // The folder must hold nothing but the old file, so a failed save may not leave a temporary file
  // behind either.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.jpg"});
}

}  // namespace
}  // namespace quorvel
