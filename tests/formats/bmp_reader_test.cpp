// The BMP reader on files built field by field: every row of the error
// table with its exact text, and the decoding rules for what files leave
// open (missing data, palette gaps, bit-field scaling, RLE, data offset).

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "bmp_test_support.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

using test::BmpBuilder;
using test::Le32s;

// Whole texts again, compared character for character with what() of the exception. The unnamed
// namespace keeps these constants apart from those of the same names in the corpus test.
const std::string kReadError = "ストリームからの読み込みエラー";
const std::string kInvalid = "ビットマップイメージが不正です";
const std::string kOutOfMemory = "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。";

// Turns a decoding into a string that can be compared: the message of a PlatformError, or "loads".
// The picture is thrown away, and exceptions of other types pass through to fail the test.
std::string DecodeOutcome(const std::vector<std::uint8_t>& bytes) {
  try {
    DecodeBmp(bytes);
  } catch (const PlatformError& error) {
    return error.what();
  }
  return "loads";
}

// Starts from the builder's defaults with 16 pixel bytes and applies one change, so that each case
// below differs from a decodable file only in what it names. The change runs last and can
// therefore also clear or replace the pixels.
BmpBuilder WithChange(const std::function<void(BmpBuilder&)>& change) {
  BmpBuilder file;
  file.pixels.assign(16, 0x7F);
  change(file);
  return file;
}

// Takes its own copy, so one valid file can be cut at several places. The size must be below the
// length, since resize would otherwise append zeros instead of cutting.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

struct ErrorCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string expected;
};

TEST(BmpReader, EachBrokenHeaderHasItsMessage) {
  // The cuts follow the layout: the file header has 14 bytes, so 13 is one short; the header size
  // fills bytes 14 to 17, so 16 splits it; the 40-byte info header ends at 54, so 30 falls inside
  // it.
  const std::vector<std::uint8_t> valid = WithChange([](BmpBuilder&) {}).Bytes();
  const std::vector<ErrorCase> cases = {
      {"one byte", Truncated(valid, 1), kReadError},
      {"thirteen bytes", Truncated(valid, 13), kReadError},
      {"header size cut off", Truncated(valid, 16), kReadError},
      {"info header cut off", Truncated(valid, 30), kReadError},
      {"long header cut off", Truncated(WithChange([](BmpBuilder& f) { f.header_size = 124; }).Bytes(), 100),
       kReadError},
      {"signature BA", WithChange([](BmpBuilder& f) { f.signature = "BA"; }).Bytes(), kInvalid},
      {"two planes", WithChange([](BmpBuilder& f) { f.planes = 2; }).Bytes(), kInvalid},
      {"zero planes, core header", WithChange([](BmpBuilder& f) {
                                     // The core header has a planes field of its own at another
                                     // place than the info header, so the check is tried on both
                                     // layouts.
                                     f.header_size = 12;
                                     f.planes = 0;
                                   }).Bytes(),
       kInvalid},
      {"header size 16", WithChange([](BmpBuilder& f) { f.header_size = 16; }).Bytes(), kInvalid},
      {"header size 39", WithChange([](BmpBuilder& f) { f.header_size = 39; }).Bytes(), kInvalid},
      {"2 bits", WithChange([](BmpBuilder& f) { f.bits = 2; }).Bytes(), kInvalid},
      {"64 bits", WithChange([](BmpBuilder& f) { f.bits = 64; }).Bytes(), kInvalid},
      {"0 bits", WithChange([](BmpBuilder& f) { f.bits = 0; }).Bytes(), kInvalid},
      {"JPEG inside", WithChange([](BmpBuilder& f) { f.compression = 4; }).Bytes(), kInvalid},
      {"PNG inside", WithChange([](BmpBuilder& f) { f.compression = 5; }).Bytes(), kInvalid},
      {"alpha bit fields", WithChange([](BmpBuilder& f) {
                             f.bits = 32;
                             f.compression = 6;
                           }).Bytes(),
       kInvalid},
      {"RLE8 at 4 bits", WithChange([](BmpBuilder& f) {
                           // Compression 1 goes with 8 bits and 2 with 4 bits, as in RunLengthFile
                           // below; this case and the next cross them over.
                           f.bits = 4;
                           f.compression = 1;
                         }).Bytes(),
       kInvalid},
      {"RLE4 at 8 bits", WithChange([](BmpBuilder& f) {
                           f.bits = 8;
                           f.compression = 2;
                         }).Bytes(),
       kInvalid},
      {"bit fields at 1 bit (OS/2 Huffman)", WithChange([](BmpBuilder& f) {
                                               f.bits = 1;
                                               f.compression = 3;
                                             }).Bytes(),
       kInvalid},
      {"width 0", WithChange([](BmpBuilder& f) { f.width = 0; }).Bytes(), kInvalid},
      {"width -2", WithChange([](BmpBuilder& f) { f.width = -2; }).Bytes(), kInvalid},
      {"height 0", WithChange([](BmpBuilder& f) { f.height = 0; }).Bytes(), kInvalid},
      {"top-down RLE8", WithChange([](BmpBuilder& f) {
                          // Depth and compression agree here, so only the negative height, which
                          // means rows stored top first, can be the reason for refusal.
                          f.bits = 8;
                          f.compression = 1;
                          f.height = -2;
                        }).Bytes(),
       kInvalid},
      {"100000 x 100000", WithChange([](BmpBuilder& f) { f.width = f.height = 100000; }).Bytes(), kOutOfMemory},
      {"height INT32_MIN", WithChange([](BmpBuilder& f) { f.height = INT32_MIN; }).Bytes(), kOutOfMemory},
      {"width INT32_MAX", WithChange([](BmpBuilder& f) {
                            // A single row is already too large: 2147483647 pixels of three bytes
                            // are 6442450941 bytes, more than 32 bits can count. The size has to
                            // be worked out in a wider type for this to end in the out-of-memory
                            // message.
                            f.width = INT32_MAX;
                            f.height = 1;
                          }).Bytes(),
       kOutOfMemory},
      {"core 65535 x 65535", WithChange([](BmpBuilder& f) {
                               // The largest size the core header's 16-bit fields can hold: 65535
                               // x 65535 is 4294836225 pixels, which just fits 32 unsigned bits,
                               // but at three bytes each it no longer does.
                               f.header_size = 12;
                               f.width = f.height = 65535;
                             }).Bytes(),
       kOutOfMemory},
      {"short colour table",
       Truncated(WithChange([](BmpBuilder& f) {
                   // 256 entries of four bytes make 1024, and the cut after 1023 leaves the last
                   // entry one byte short.
                   f.bits = 8;
                   f.pixels.clear();
                   f.palette.assign(1024, 1);
                 }).Bytes(),
                 14 + 40 + 1023),
       kReadError},
      {"colour table of 2^32-1 entries", WithChange([](BmpBuilder& f) {
                                           f.bits = 8;
                                           // Four bytes for each entry come to 17179869180. In
                                           // signed 32-bit arithmetic that would wrap to -4 and
                                           // might pass for a table that fits, so the count must
                                           // not be multiplied in 32 bits.
                                           f.colors_used = 0xFFFFFFFF;
                                         }).Bytes(),
       kReadError},
      {"short core colour table", WithChange([](BmpBuilder& f) {
                                    f.header_size = 12;
                                    f.bits = 1;
                                    // The pixels have to go: two core colours need six bytes and
                                    // only five are given, and a following pixel byte would be
                                    // taken for the sixth.
                                    f.pixels.clear();
                                    f.palette = {1, 2, 3, 4, 5};
                                  }).Bytes(),
       kReadError},
      {"masks cut off", WithChange([](BmpBuilder& f) {
                          f.bits = 16;
                          f.compression = 3;
                          // Cleared for the same reason: the three masks need 12 bytes, and the 16
                          // pixel bytes would make up for the seven that are missing.
                          f.pixels.clear();
                          f.masks = {0, 0x7C, 0, 0, 0xE0};
                        }).Bytes(),
       kReadError},
  };
  // All rows run even when one fails, and the name tells which one it was.
  for (const ErrorCase& c : cases) EXPECT_EQ(DecodeOutcome(c.bytes), c.expected) << c.name;
}

// No bytes at all is a valid, empty picture, whereas a single byte is already a read error in the
// table above.
TEST(BmpReader, ZeroBytesGiveAnEmptyPicture) {
  const PixelImage image = DecodeBmp({});
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
}

TEST(BmpReader, BottomUpAndTopDownRowsLandTopFirst) {
  BmpBuilder file;
  file.width = 1;
  file.height = 2;
  // One pixel of three bytes plus one byte of padding, since stored rows are filled up to a
  // multiple of four.
  file.pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // first stored row, then second
  const PixelImage bottom_up = DecodeBmp(file.Bytes());
  // Positive height: the row stored first is the bottom one, y = 1. Pixel puts blue in the high
  // byte, so the bytes 1, 2, 3 read as 0x010203.
  EXPECT_EQ(bottom_up.Pixel(0, 1), 0x010203u);  // bytes are blue, green, red
  EXPECT_EQ(bottom_up.Pixel(0, 0), 0x040506u);
  EXPECT_FALSE(bottom_up.Facts().top_down);

  // The same bytes with only the sign of the height changed; the rows must swap places and Facts
  // must record it.
  file.height = -2;
  const PixelImage top_down = DecodeBmp(file.Bytes());
  EXPECT_EQ(top_down.Pixel(0, 0), 0x010203u);
  EXPECT_EQ(top_down.Pixel(0, 1), 0x040506u);
  EXPECT_TRUE(top_down.Facts().top_down);
}

TEST(BmpReader, MissingRowsAndTheMissingTailOfARowAreBlack) {
  BmpBuilder file;
  file.width = 3;
  file.height = 3;
  // Row stride 12: one whole row (the bottom one), then one pixel and a half.
  file.pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 9, 9, 9, 8, 8};
  const PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.Pixel(2, 2), 0x030303u);
  EXPECT_EQ(image.Pixel(0, 1), 0x090909u);
  // Two of this pixel's three bytes are in the file, yet it comes out wholly black and not as
  // 0x080800.
  EXPECT_EQ(image.Pixel(1, 1), 0u);
  EXPECT_EQ(image.Pixel(2, 1), 0u);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(image.Pixel(x, 0), 0u);
}

TEST(BmpReader, PaletteIndicesBeyondTheTableAreBlack) {
  BmpBuilder file;
  file.bits = 8;
  file.width = 3;
  file.height = 1;
  file.colors_used = 2;
  file.palette = {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0};
  // Index 2 is the first one past a table of two colours; the last 0 is padding, not a pixel.
  file.pixels = {0, 1, 2, 0};
  const PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.Pixel(0, 0), 0x112233u);
  EXPECT_EQ(image.Pixel(1, 0), 0x445566u);
  EXPECT_EQ(image.Pixel(2, 0), 0u);
  // Facts keeps just the colours that the file holds; the table is not filled up to 256.
  EXPECT_EQ(image.Facts().palette, (std::vector<ColorValue>{0x112233, 0x445566}));
}

TEST(BmpReader, MoreThan256ColoursAreSkippedAndTheFirst256Used) {
  BmpBuilder file;
  file.bits = 8;
  file.width = 1;
  file.height = 1;
  file.colors_used = 300;
  // Blue equals the entry's number up to 255, then the cast wraps, so entry 256 starts again with
  // 0.
  for (int i = 0; i < 300; ++i) file.palette.insert(file.palette.end(), {std::uint8_t(i), 0, 0, 0});
  file.pixels = {255, 0, 0, 0};
  // Skipping only 256 entries would land on entry 256, whose first byte is 0, and the pixel would
  // take colour 0, black, instead of colour 255.
  file.data_offset = 0;  // the pixels must be found after all 300 entries
  const PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(image.Facts().palette.size(), 256u);
}

TEST(BmpReader, LowDepthsReadTheHighBitsFirst) {
  BmpBuilder one_bit;
  one_bit.bits = 1;
  one_bit.width = 10;
  one_bit.height = 1;
  one_bit.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  // The first byte gives pixels 0 to 7, with bits set for 0 and 2; the second gives pixels 8 and 9
  // from its top two bits, 0 and 1. The other two bytes pad the row to four.
  one_bit.pixels = {0b10100000, 0b01000000, 0, 0};
  const PixelImage a = DecodeBmp(one_bit.Bytes());
  const std::vector<ColorValue> expected_one = {kWhite, 0, kWhite, 0, 0, 0, 0, 0, 0, kWhite};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(a.Pixel(x, 0), expected_one[x]) << x;

  BmpBuilder four_bit;
  four_bit.bits = 4;
  four_bit.width = 3;
  four_bit.height = 1;
  // Limits the table to the three entries given, where 4 bits could address sixteen.
  four_bit.colors_used = 3;
  four_bit.palette = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  // 0x21 is index 2 and then index 1, so the expected blues are 3 and 2; taking the low half first
  // would swap them.
  four_bit.pixels = {0x21, 0x00, 0, 0};
  const PixelImage b = DecodeBmp(four_bit.Bytes());
  EXPECT_EQ(b.Pixel(0, 0), 0x030000u);
  EXPECT_EQ(b.Pixel(1, 0), 0x020000u);
  EXPECT_EQ(b.Pixel(2, 0), 0x010000u);
}

TEST(BmpReader, CoreHeaderHasThreeByteColours) {
  BmpBuilder file;
  file.header_size = 12;
  file.bits = 1;
  file.width = 2;
  file.height = 1;
  // Two entries of three bytes with no filler. Reading four bytes for each would start the second
  // colour at 0x05 instead of 0x04.
  file.palette = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  file.pixels = {0b01000000, 0, 0, 0};
  const PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.Pixel(0, 0), 0x010203u);
  EXPECT_EQ(image.Pixel(1, 0), 0x040506u);
  EXPECT_TRUE(image.Facts().core_header);
  EXPECT_EQ(image.BitsPerPixel(), 1);
}

TEST(BmpReader, BitFieldChannelsScaleWithRounding) {
  // Red 5 bits, green 3 bits, blue empty: v * 255 + max / 2, divided by max.
  BmpBuilder file;
  file.bits = 16;
  file.compression = 3;
  file.width = 3;
  file.height = 1;
  // The masks come in the order red, green, blue. An empty mask has a largest value of 0, so the
  // division can't be applied to it and the channel stays 0.
  file.masks = Le32s({0x001F, 0x00E0, 0x0000});
  // The second pixel is 0x0023: the low five bits give red 3, (765 + 15) / 31 = 25, and the next
  // three give green 1, (255 + 3) / 7 = 36. The third has all its bits set and still no blue.
  file.pixels = {0x01, 0x00, 0x23, 0x00, 0xFF, 0xFF, 0, 0};
  const PixelImage image = DecodeBmp(file.Bytes());
  EXPECT_EQ(image.Pixel(0, 0), 0x000008u);  // red 1 of 31 -> 8
  EXPECT_EQ(image.Pixel(1, 0), 0x002419u);  // red 3 of 31 -> 25, green 1 of 7 -> 36
  EXPECT_EQ(image.Pixel(2, 0), 0x00FFFFu);
}

TEST(BmpReader, SixteenBitsWithoutMasksAre555) {
  BmpBuilder file;
  file.bits = 16;
  file.width = 1;
  file.height = 1;
  // Each channel is 1 of 31, which scales to 8. Read as 5-6-5 the same value 0x0421 would have red
  // 0 and green 33, so the two layouts can't be confused here.
  file.pixels = {0x21, 0x04, 0, 0};  // 0 00001 00001 00001
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x080808u);
}

TEST(BmpReader, MasksInsideALongHeaderAndTheAlphaMaskIsIgnored) {
  BmpBuilder file;
  file.header_size = 108;
  file.bits = 32;
  file.compression = 3;
  file.width = 1;
  file.height = 1;
  // With a header this long the masks are part of it, not a block after it as in the 40-byte case.
  // The order of the channels is reversed against the usual one, so a reader that ignored the
  // masks would swap red and blue.
  file.header_tail = Le32s({0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000});  // red low byte
  // As one number 0x44332211: red 0x11, green 0x22, blue 0x33. The 0x44 under the fourth mask must
  // not show up in the colour.
  file.pixels = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x332211u);
}

TEST(BmpReader, DataOffsetIsUsedOnlyWhenItLeavesAGapInsideTheFile) {
  BmpBuilder file;
  file.width = 1;
  file.height = 1;
  // The gap's 9s and the pixel's 1, 2, 3 differ, so the colour read tells at which byte decoding
  // began.
  file.gap = {9, 9, 9, 9};
  file.pixels = {1, 2, 3, 0};
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x010203u) << "gap honoured";

  // File header and info header; there is no colour table in this file, so the gap starts here, at
  // byte 54.
  const std::uint32_t table_end = 14 + 40;
  file.data_offset = 0;
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x090909u) << "zero offset: right after the table";
  file.data_offset = table_end - 1;
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x090909u) << "offset inside the header";
  // Four bytes of gap and four of pixels end the file at 62. An offset there leaves no data, so it
  // is dropped in favour of the end of the table.
  file.data_offset = table_end + 8;  // the file's size
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x090909u) << "offset at the end of the file";
  // Byte 56 lies inside the file and past the table, so it is used although it is not a multiple
  // of four: the pixel is made of two gap bytes and the first real one, 9, 9, 1.
  file.data_offset = table_end + 2;
  EXPECT_EQ(DecodeBmp(file.Bytes()).Pixel(0, 0), 0x090901u) << "offset two bytes into the gap";
}

// Builds a run-length file from raw codes. The bits must be 8 or 4, because anything but 8 is
// marked as the 4-bit compression.
BmpBuilder RunLengthFile(std::uint16_t bits, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> data) {
  BmpBuilder file;
  file.bits = bits;
  file.compression = bits == 8 ? 1 : 2;
  file.width = width;
  file.height = height;
  file.colors_used = 16;
  // Red runs from 1 to 241 and is never 0, so even colour 0 can be told from a pixel that no code
  // has set.
  for (int i = 0; i < 16; ++i) file.palette.insert(file.palette.end(), {0, 0, std::uint8_t(16 * i + 1), 0});
  file.pixels = std::move(data);
  return file;
}

// Red channel of palette index i is 16 i + 1; 0 means never set (black).
std::vector<int> RowIndices(const PixelImage& image, int y) {
  std::vector<int> indices;
  for (int x = 0; x < image.Width(); ++x) {
    const ColorValue c = image.Pixel(x, y);
    // Undoes the palette: red 113 gives (113 - 1) / 16 = 7. The low byte of a colour is red.
    indices.push_back(c == 0 ? -1 : static_cast<int>((c & 0xFF) - 1) / 16);
  }
  return indices;
}

// The lines are filled from the bottom up, from y = 3 to y = 0. After the absolute run the
// position is x = 3, y = 1, and the delta moves it to x = 4, y = 0. If the padding byte after that
// odd run were not skipped, it would pair with the next 0 into an end of line and all later codes
// would be misread.
TEST(BmpReader, Rle8RunsLinesDeltaAndEndOfPicture) {
  const PixelImage image = DecodeBmp(RunLengthFile(8, 5, 4,
                                                   {
                                                       3, 1,              // bottom row: 1 1 1
                                                       0, 0,              // end of line
                                                       9, 2,              // overruns the row: cut at 5
                                                       0, 0,              //
                                                       0, 3, 4, 5, 6, 0,  // absolute run of 3, padded
                                                       0, 2, 1, 1,        // delta: right 1, up 1
                                                       1, 7,              // top row, x = 4
                                                       0, 1,              // end of picture
                                                       2, 8,              // never read
                                                   })
                                         .Bytes());
  EXPECT_EQ(RowIndices(image, 3), (std::vector<int>{1, 1, 1, -1, -1}));
  // The four surplus pixels of the run are dropped and don't spill into the next line; the end of
  // line that follows still moves up by just one.
  EXPECT_EQ(RowIndices(image, 2), (std::vector<int>{2, 2, 2, 2, 2}));
  EXPECT_EQ(RowIndices(image, 1), (std::vector<int>{4, 5, 6, -1, -1}));
  // Pixels that a delta jumps over are left unset, which is not the same as colour 0.
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{-1, -1, -1, -1, 7}));
  EXPECT_TRUE(image.Facts().run_length);
}

// An absolute run of five takes three bytes, with half of the last one unused, and a fourth to
// reach an even count. The pixel cut off at the row's end must still be counted when finding the
// next code.
TEST(BmpReader, Rle4AlternatesNibblesAndCutsAbsoluteRuns) {
  const PixelImage image = DecodeBmp(RunLengthFile(4, 4, 2,
                                                   {
                                                       5, 0x12,                    // 1 2 1 2 (cut at 4)
                                                       0, 0,                       //
                                                       0, 5, 0x34, 0x56, 0x70, 0,  // absolute 3 4 5 6 (7 cut)
                                                   })
                                         .Bytes());
  EXPECT_EQ(RowIndices(image, 1), (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{3, 4, 5, 6}));
}

TEST(BmpReader, RleDataEndingEarlyLeavesTheRestBlack) {
  // A run of two, then an absolute run that announces three pixels with one byte left. That one is
  // kept, and the lack of an end code is no error.
  const PixelImage image = DecodeBmp(RunLengthFile(8, 3, 2, {2, 3, 0, 3, 1}).Bytes());
  EXPECT_EQ(RowIndices(image, 1), (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(RowIndices(image, 0), (std::vector<int>{-1, -1, -1}));
}

TEST(BmpFile, MissingFileCannotBeOpenedAndThePictureStays) {
  PixelImage image;
  // A marked pixel, to prove at the end that neither failed load touched the picture.
  image.SetSize(1, 1);
  image.SetPixel(0, 0, 0x445566);
  const test::ScratchFolder folder;
  const std::string missing = (folder / "nothing here.bmp").string();
  try {
    LoadPictureFile(image, missing);
    // FAIL() records the failure and returns without throwing, so the catch below can't hide it.
    FAIL() << "loaded a missing file";
  } catch (const PlatformError& error) {
    EXPECT_EQ(std::string(error.what()), "ファイル " + missing + " は開けません");
  }
  try {
    // A folder exists but can't be read as a file; it must give the same message as a missing one.
    LoadPictureFile(image, folder.path().string());
    FAIL() << "loaded a folder";
  } catch (const PlatformError& error) {
    EXPECT_EQ(std::string(error.what()), "ファイル " + folder.path().string() + " は開けません");
  }
  EXPECT_EQ(image.Pixel(0, 0), 0x445566u);
}

TEST(BmpFile, FailedLoadLeavesThePictureAsItWas) {
  const test::ScratchFolder folder;
  const auto path = folder / "bad.bmp";
  // This file opens and fails only in decoding, a later stage than in the test above.
  test::WriteBytes(path, WithChange([](BmpBuilder& f) { f.planes = 3; }).Bytes());
  PixelImage image;
  image.SetSize(2, 1);
  image.SetPixel(1, 0, 0x0F0E0D);
  FileFacts facts;
  // Set by hand, so that facts cleared or replaced before the header was checked would show below.
  facts.core_header = true;
  image.SetFacts(facts);
  EXPECT_THROW(LoadPictureFile(image, path.string()), PlatformError);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Pixel(1, 0), 0x0F0E0Du);
  EXPECT_TRUE(image.Facts().core_header);
}

TEST(BmpFile, ZeroByteFileLoadsEmpty) {
  const test::ScratchFolder folder;
  const auto path = folder / "empty.bmp";
  test::WriteBytes(path, {});
  PixelImage image;
  // Not empty to begin with, so the check proves that a zero-byte file counts as a successful load
  // and replaces the old picture.
  image.SetSize(3, 3);
  LoadPictureFile(image, path.string());
  EXPECT_TRUE(image.Empty());
}

}  // namespace
}  // namespace quorvel
