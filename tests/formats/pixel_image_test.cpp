/*
 * Checks PixelImage through its public calls: the empty state, row and pixel access, copying,
 * conversion to 24 bits and refused sizes. Rows hold three bytes a pixel, blue first, while a
 * ColorValue keeps red in its low byte, so several tests write through one view and read through
 * the other. Refusals are compared by the full text of the PlatformError, which MessageOf catches
 * and returns.
 */
#include "core/pixel_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "bmp_test_support.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"

namespace quorvel {
namespace {

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PlatformError& error) {
    return error.what();
  }
  // Reached only when the action throws nothing; the text equals no expected message, so a missing
  // error fails the comparison.
  return "(no error)";
}

TEST(PixelImage, StartsEmpty) {
  PixelImage image;
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.BitsPerPixel(), 24);
}

TEST(PixelImage, RowOutsideThePictureRaisesScanLineError) {
  PixelImage image;
  image.SetSize(3, 2);
  const std::string expected = "スキャンライン のインデックスが範囲を越えました";
  EXPECT_EQ(MessageOf([&] { image.Row(-1); }), expected);
  EXPECT_EQ(MessageOf([&] { image.Row(2); }), expected);
  EXPECT_EQ(MessageOf([&] { std::as_const(image).Row(2); }), expected);
  EXPECT_EQ(MessageOf([] { PixelImage().Row(0); }), expected);
  EXPECT_NO_THROW(image.Row(1));
  // Three pixels of three bytes make a stride of 9: rows follow each other without the padding to
  // four bytes that BMP files use.
  EXPECT_EQ(image.Row(1) - image.Row(0), 9);
}

TEST(PixelImage, PixelAndRowAccessAgreeOnEveryGrey) {
  PixelImage image;
  image.SetSize(256, 2);
  // 65793 is 0x010101, so the product repeats g in all three channels: 0x80 becomes 0x808080.
  for (int g = 0; g < 256; ++g) image.SetPixel(g, 0, static_cast<ColorValue>(g) * 65793);
  for (int g = 0; g < 256; ++g) {
    const std::uint8_t* p = image.Row(0) + 3 * g;
    ASSERT_EQ(p[0], g);
    ASSERT_EQ(p[1], g);
    ASSERT_EQ(p[2], g);
    std::uint8_t* q = image.Row(1) + 3 * g;
    q[0] = q[1] = q[2] = static_cast<std::uint8_t>(g);
    ASSERT_EQ(image.Pixel(g, 1), static_cast<ColorValue>(g) * 65793);
  }
}

TEST(PixelImage, ColorValueHoldsRedInTheLowByteAndRowsBlueFirst) {
  PixelImage image;
  image.SetSize(2, 1);
  image.SetPixel(1, 0, 0x00332211);  // red 0x11, green 0x22, blue 0x33
  const std::uint8_t* p = image.Row(0) + 3;
  EXPECT_EQ(p[0], 0x33);
  EXPECT_EQ(p[1], 0x22);
  EXPECT_EQ(p[2], 0x11);
  EXPECT_EQ(image.Pixel(0, 0), 0u);
}

TEST(PixelImage, CopyFromIsIndependentBothWays) {
  PixelImage source;
  source.SetSize(4, 3);
  source.SetPixel(1, 2, 0x123456);
  FileFacts facts;
  facts.bits_per_pixel = 8;
  facts.palette = {0x010203, 0x040506};
  source.SetFacts(facts);
  source.SetBitsPerPixel(8);

  PixelImage copy;
  // A different size beforehand shows that CopyFrom replaces the old picture and its dimensions.
  copy.SetSize(1, 1);
  copy.CopyFrom(source);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.Height(), 3);
  EXPECT_EQ(copy.BitsPerPixel(), 8);
  EXPECT_EQ(copy.Facts().palette, facts.palette);
  EXPECT_EQ(copy.Pixel(1, 2), 0x123456u);

  // Writing to each side after the copy would reveal pixel storage shared between them.
  copy.SetPixel(1, 2, 0xFFFFFF);
  EXPECT_EQ(source.Pixel(1, 2), 0x123456u);
  source.SetPixel(0, 0, 0xABCDEF);
  EXPECT_EQ(copy.Pixel(0, 0), 0u);
}

TEST(PixelImage, EmptyPictureCopiesAndConverts) {
  PixelImage filled;
  filled.SetSize(2, 2);
  PixelImage empty;
  filled.CopyFrom(empty);
  EXPECT_TRUE(filled.Empty());
  EXPECT_EQ(filled.Data(), nullptr);
  filled.ConvertTo24Bits();
  EXPECT_TRUE(filled.Empty());
}

TEST(PixelImage, ConvertTo24BitsKeepsPixelsAndFileFacts) {
  test::BmpBuilder file;
  file.bits = 8;
  file.width = 1;
  file.height = 1;
  file.colors_used = 2;
  file.palette = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  // Index 1 picks the second palette entry, blue 0x40, green 0x50, red 0x60, hence 0x405060 below.
  // The three zeros pad the row to four bytes.
  file.pixels = {1, 0, 0, 0};
  PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.BitsPerPixel(), 8);
  image.ConvertTo24Bits();
  EXPECT_EQ(image.BitsPerPixel(), 24);
  EXPECT_EQ(image.Pixel(0, 0), 0x405060u);
  EXPECT_EQ(image.Facts().bits_per_pixel, 8);  // the writer still writes the table back
  EXPECT_EQ(image.Facts().palette.size(), 2u);
  image.ConvertTo24Bits();
  EXPECT_EQ(image.Pixel(0, 0), 0x405060u);
}

TEST(PixelImage, SizeBeyondTheLimitIsOutOfMemoryAndKeepsThePicture) {
  PixelImage image;
  image.SetSize(2, 2);
  image.SetPixel(1, 1, 0x0A0B0C);
  const std::string expected = "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。";
  // 100000 x 100000 pixels at three bytes each would take 30 GB; a negative side gives the same
  // error.
  EXPECT_EQ(MessageOf([&] { image.SetSize(100000, 100000); }), expected);
  EXPECT_EQ(MessageOf([&] { image.SetSize(-1, 5); }), expected);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Pixel(1, 1), 0x0A0B0Cu);
}

}  // namespace
}  // namespace quorvel
