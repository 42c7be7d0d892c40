// The reader over the BMP conformance corpus. Good files must give the
// right pixels: the fingerprints below come from an independent decoder
// (ImageMagick; for 16 bits, a separate decoding with the
// (v * 255 + max / 2) / max channel scaling). Questionable and bad files
// must each load or fail with their one defined message.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

// FNV-1a over the blue, green, red bytes, rows top first.
std::uint64_t PixelFingerprint(const PixelImage& image) {
  // The start value here and the multiplier below are the 64-bit FNV constants. XOR before
  // multiply is what makes it FNV-1a, and the product wraps modulo 2^64 by the rules of unsigned
  // arithmetic. Changing either constant or the order would invalidate every fingerprint in
  // kGoodFiles.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    // Hashes as many bytes per row as Stride() reports, and nothing about the picture's shape. Two
    // pictures with the same bytes but other dimensions would get the same value, so width and
    // height are compared on their own as well.
    for (std::ptrdiff_t i = 0; i < image.Stride(); ++i) hash = (hash ^ row[i]) * 0x100000001b3u;
  }
  return hash;
}

// The fingerprint is that of the decoded pixels, not of the file's bytes, so files that store one
// picture in different ways share a value: pal8.bmp, pal8rle.bmp and pal8topdown.bmp all have
// 0x811529b078c66aec.
struct GoodFile {
  const char* name;
  int width;
  int height;
  std::uint64_t fingerprint;
};

// Needs one row for every file in the corpus folder "g": the test below walks the folder too and
// fails on a file that has no row here.
const GoodFile kGoodFiles[] = {
    {"pal1.bmp", 127, 64, 0x93cb10c47d28db4du},        {"pal1bg.bmp", 127, 64, 0x73d1797f92f7bce5u},
    {"pal1wb.bmp", 127, 64, 0x93cb10c47d28db4du},      {"pal4.bmp", 127, 64, 0x0bd8ec6cc66e5211u},
    {"pal4gs.bmp", 127, 64, 0x84584472fec80434u},      {"pal4rle.bmp", 127, 64, 0x0bd8ec6cc66e5211u},
    {"pal8-0.bmp", 127, 64, 0x811529b078c66aecu},      {"pal8.bmp", 127, 64, 0x811529b078c66aecu},
    {"pal8gs.bmp", 127, 64, 0x13c463af6d9a108fu},      {"pal8nonsquare.bmp", 127, 32, 0xaa33f4a48d7c26d8u},
    {"pal8os2.bmp", 127, 64, 0x811529b078c66aecu},     {"pal8rle.bmp", 127, 64, 0x811529b078c66aecu},
    {"pal8topdown.bmp", 127, 64, 0x811529b078c66aecu}, {"pal8v4.bmp", 127, 64, 0x811529b078c66aecu},
    {"pal8v5.bmp", 127, 64, 0x811529b078c66aecu},      {"pal8w124.bmp", 124, 61, 0x02876ffab9e1ea2du},
    {"pal8w125.bmp", 125, 62, 0xa59a729925872727u},    {"pal8w126.bmp", 126, 63, 0x890b560482769da5u},
    {"rgb16-565.bmp", 127, 64, 0xdffef481b8e6c802u},   {"rgb16-565pal.bmp", 127, 64, 0xdffef481b8e6c802u},
    {"rgb16.bmp", 127, 64, 0x2dc16352b4fbf35eu},       {"rgb16bfdef.bmp", 127, 64, 0x2dc16352b4fbf35eu},
    {"rgb24.bmp", 127, 64, 0x02b2eb409fb10057u},       {"rgb24pal.bmp", 127, 64, 0x02b2eb409fb10057u},
    {"rgb32.bmp", 127, 64, 0x02b2eb409fb10057u},       {"rgb32bf.bmp", 127, 64, 0x02b2eb409fb10057u},
    {"rgb32bfdef.bmp", 127, 64, 0x02b2eb409fb10057u},
};

TEST(BmpCorpus, GoodFilesGiveTheIndependentlyDecodedPixels) {
  for (const GoodFile& good : kGoodFiles) {
    PixelImage image;
    // Nothing catches a PlatformError here, so a good file that fails to load ends the whole test
    // as failed and the files after it go unchecked.
    LoadPictureFile(image, test::CorpusFile(std::string("g/") + good.name).string());
    EXPECT_EQ(image.Width(), good.width) << good.name;
    EXPECT_EQ(image.Height(), good.height) << good.name;
    EXPECT_EQ(PixelFingerprint(image), good.fingerprint) << good.name;
  }
  // The other direction: the loop above finds listed files that decode wrongly, this one finds
  // files in the folder that were never listed.
  for (const auto& entry : std::filesystem::directory_iterator(test::CorpusFile("g"))) {
    const std::string name = entry.path().filename();
    // One side of the comparison is a std::string, so the characters are compared and not the
    // pointers.
    EXPECT_TRUE(std::ranges::any_of(kGoodFiles, [&](const GoodFile& good) { return name == good.name; }))
        << name << " has no expected pixels";
  }
}

// Spot checks that don't go through the hash, so a failure shows which colour is wrong. Colours
// are written as blue, green, red from the high byte down, hence 0x0000FF for red; y counts from
// the top, so (126, 63) is the bottom right corner of these 127 x 64 pictures.
TEST(BmpCorpus, KnownPixelsOfGoodFiles) {
  PixelImage rgb24;
  LoadPictureFile(rgb24, test::CorpusFile("g/rgb24.bmp").string());
  EXPECT_EQ(rgb24.Pixel(0, 0), 0x0000FFu);  // red
  EXPECT_EQ(rgb24.Pixel(64, 32), kWhite);
  EXPECT_EQ(rgb24.Pixel(126, 63), 0x7E6060u);
  EXPECT_EQ(rgb24.Pixel(10, 60), 0x52520Cu);

  PixelImage grey;
  LoadPictureFile(grey, test::CorpusFile("g/pal4gs.bmp").string());
  EXPECT_EQ(grey.Pixel(0, 0), GrayColor(139));
  EXPECT_EQ(grey.Pixel(126, 63), GrayColor(93));
}

// Success and failure share one string field, so a single comparison covers both: a file that
// should fail but loads shows up as "loads" against the expected message.
struct OtherFile {
  const char* name;
  const char* outcome;  // "loads" or the message
};

// Stands for "no exception"; it must stay different from every message below.
constexpr const char* kLoads = "loads";
// These texts are compared whole with what() of the exception, so punctuation and the line break
// in kOutOfMemory count too.
constexpr const char* kInvalid = "ビットマップイメージが不正です";
constexpr const char* kReadError = "ストリームからの読み込みエラー";
constexpr const char* kOutOfMemory = "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。";

// "loads" promises only that no error is thrown; the pixels of these files are not looked at by
// the test that uses the table. Names carry their folder, because three folders share the one
// table.
const OtherFile kOtherFiles[] = {
    {"q/pal1huffmsb.bmp", kInvalid},  // OS/2 Huffman
    {"q/pal1p1.bmp", kLoads},
    {"q/pal2.bmp", kInvalid},  // 2 bits
    {"q/pal2color.bmp", kInvalid},
    {"q/pal4rlecut.bmp", kLoads},
    {"q/pal4rletrns.bmp", kLoads},
    {"q/pal8offs.bmp", kLoads},
    {"q/pal8os2-hs.bmp", kLoads},
    {"q/pal8os2-sz.bmp", kLoads},
    {"q/pal8os2sp.bmp", kLoads},
    {"q/pal8os2v2-16.bmp", kInvalid},  // header of 16 bytes
    {"q/pal8os2v2-40sz.bmp", kLoads},
    {"q/pal8os2v2-sz.bmp", kLoads},
    {"q/pal8os2v2.bmp", kLoads},
    {"q/pal8oversizepal.bmp", kLoads},
    {"q/pal8rlecut.bmp", kLoads},
    {"q/pal8rletrns.bmp", kLoads},
    {"q/rgb16-231.bmp", kLoads},
    {"q/rgb16-3103.bmp", kLoads},
    {"q/rgb16faketrns.bmp", kLoads},
    {"q/rgb24jpeg.bmp", kInvalid},
    {"q/rgb24largepal.bmp", kLoads},
    {"q/rgb24lprof.bmp", kLoads},
    {"q/rgb24png.bmp", kInvalid},
    {"q/rgb24rle24.bmp", kInvalid},
    {"q/rgb32-111110.bmp", kLoads},
    {"q/rgb32-7187.bmp", kLoads},
    {"q/rgb32-xbgr.bmp", kLoads},
    {"q/rgb32fakealpha.bmp", kLoads},
    {"q/rgb32h52.bmp", kLoads},
    {"q/rgba16-1924.bmp", kLoads},
    {"q/rgba16-4444.bmp", kLoads},
    {"q/rgba16-5551.bmp", kLoads},
    {"q/rgba32-1.bmp", kLoads},
    {"q/rgba32-1010102.bmp", kLoads},
    {"q/rgba32-2.bmp", kLoads},
    {"q/rgba32-61754.bmp", kLoads},
    {"q/rgba32-81284.bmp", kLoads},
    {"q/rgba32abf.bmp", kInvalid},  // alpha bit fields
    {"q/rgba32h56.bmp", kLoads},
    {"q/rgba64.bmp", kInvalid},  // 64 bits
    {"b/badbitcount.bmp", kInvalid},
    {"b/badbitssize.bmp", kLoads},
    {"b/baddens1.bmp", kLoads},
    {"b/baddens2.bmp", kLoads},
    {"b/badfilesize.bmp", kLoads},
    {"b/badheadersize.bmp", kLoads},  // 66 bytes: 40 or more
    {"b/badpalettesize.bmp", kReadError},
    {"b/badplanes.bmp", kInvalid},
    {"b/badrle.bmp", kLoads},
    {"b/badrle4.bmp", kLoads},
    {"b/badrle4bis.bmp", kLoads},
    {"b/badrle4ter.bmp", kLoads},
    {"b/badrlebis.bmp", kLoads},
    {"b/badrleter.bmp", kLoads},
    {"b/badwidth.bmp", kInvalid},
    {"b/pal8badindex.bmp", kLoads},
    {"b/reallybig.bmp", kOutOfMemory},
    {"b/rgb16-880.bmp", kLoads},
    {"b/rletopdown.bmp", kInvalid},
    {"b/shortfile.bmp", kLoads},  // missing rows stay black
    {"x/ba-bm.bmp", kInvalid},
};

TEST(BmpCorpus, QuestionableAndBadFilesHaveTheirDefinedOutcome) {
  for (const OtherFile& other : kOtherFiles) {
    // Holds unless the catch below replaces it. Only PlatformError counts as a defined outcome; an
    // exception of another type leaves the loop and fails the test.
    std::string outcome = kLoads;
    // A new picture for each file, so nothing loaded earlier can carry over into the next attempt.
    PixelImage image;
    try {
      LoadPictureFile(image, test::CorpusFile(other.name).string());
    } catch (const PlatformError& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, other.outcome) << other.name;
  }
  for (const char* folder : {"q", "b", "x"}) {
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusFile(folder))) {
      // Rebuilt as folder, slash and file name to match the spelling in the table, for example
      // "q/pal2.bmp".
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      EXPECT_TRUE(std::ranges::any_of(kOtherFiles, [&](const OtherFile& other) { return name == other.name; }))
          << name << " has no expected outcome";
    }
  }
}

// Compares files with each other instead of with stored values. That pins down the pixels of some
// questionable files, for which the outcome test shows only that they load.
TEST(BmpCorpus, VariantsOfOnePictureAgreeWhereTheFormatIsLossless) {
  PixelImage pal8;
  LoadPictureFile(pal8, test::CorpusFile("g/pal8.bmp").string());
  PixelImage gap;  // pixels after a gap the data offset points past
  LoadPictureFile(gap, test::CorpusFile("q/pal8offs.bmp").string());
  // Reading the pixels straight after the colour table would take in the gap's bytes and shift the
  // picture, so equality shows that the data offset was followed.
  EXPECT_EQ(PixelFingerprint(gap), PixelFingerprint(pal8));
  PixelImage os2v2;
  LoadPictureFile(os2v2, test::CorpusFile("q/pal8os2v2.bmp").string());
  EXPECT_EQ(PixelFingerprint(os2v2), PixelFingerprint(pal8));

  PixelImage rgb24;
  LoadPictureFile(rgb24, test::CorpusFile("g/rgb24.bmp").string());
  // rgb24.bmp itself is held to an independent fingerprint in kGoodFiles, so agreeing with it ties
  // these three to known pixels as well.
  for (const char* name : {"q/rgb24lprof.bmp", "q/rgb24largepal.bmp", "q/rgb32-xbgr.bmp"}) {
    PixelImage variant;
    LoadPictureFile(variant, test::CorpusFile(name).string());
    EXPECT_EQ(PixelFingerprint(variant), PixelFingerprint(rgb24)) << name;
  }
}

}  // namespace
}  // namespace quorvel
