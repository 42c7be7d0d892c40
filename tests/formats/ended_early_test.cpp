// Files whose pixel data ends early: made by cutting real pictures, they
// load what is there, are known as damaged (FileFacts::ended_early) and keep
// that through a copy; whole files never are.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "formats/exif_orientation.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";
const std::string kFacePhoto = std::string(QUORVEL_TESTDATA) + "/faces/grace_hopper_512x512.jpg";

PixelImage Portrait() {
  PixelImage portrait;
  LoadPictureFile(portrait, kPortrait);
  return portrait;
}

// The portrait stored sideways with EXIF orientation 6, as a camera held
// on its side writes it: loading turns it upright.
std::vector<std::uint8_t> SidewaysJpeg() {
  const PixelImage upright = Portrait();
  PixelImage stored;
  stored.SetSize(upright.Height(), upright.Width());
  for (int y = 0; y < upright.Height(); ++y)
    for (int x = 0; x < upright.Width(); ++x) stored.SetPixel(y, upright.Width() - 1 - x, upright.Pixel(x, y));
  Metadata metadata;
  metadata.exif = ExifWithOnlyOrientation(6);
  stored.SetMetadata(metadata);
  return EncodePicture(stored, PictureFormat::kJpeg);
}

struct CutCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> whole;
  double kept;  // the share of the file's bytes left
  // Rows sure to be read whole from that share, as [first, last) of the
  // upright picture, and a row sure to be missing (black; below 0: none).
  double first_present, end_present, missing;
};

class EndedEarly : public ::testing::TestWithParam<CutCase> {};

TEST_P(EndedEarly, CutFileLoadsItsRowsAndIsKnownAsDamaged) {
  const CutCase& c = GetParam();
  const std::vector<std::uint8_t> whole = c.whole();
  const PixelImage full = DecodePicture(whole);
  EXPECT_FALSE(full.Facts().ended_early);

  const auto kept = static_cast<std::ptrdiff_t>(static_cast<double>(whole.size()) * c.kept);
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + kept);
  const PixelImage damaged = DecodePicture(cut);
  ASSERT_EQ(damaged.Width(), full.Width());
  ASSERT_EQ(damaged.Height(), full.Height());
  EXPECT_TRUE(damaged.Facts().ended_early);
  const auto row = [&](double share) { return static_cast<std::int32_t>(share * full.Height()); };
  for (std::int32_t y = row(c.first_present); y < row(c.end_present); ++y)
    ASSERT_EQ(0, std::memcmp(damaged.Row(y), full.Row(y), static_cast<std::size_t>(full.Stride()))) << "row " << y;
  if (c.missing >= 0) {
    const std::vector<std::uint8_t> black(static_cast<std::size_t>(full.Stride()), 0);
    const std::int32_t missing = std::min(row(c.missing), full.Height() - 1);
    EXPECT_EQ(0, std::memcmp(damaged.Row(missing), black.data(), black.size())) << "row " << missing;
  }

  // The window's and the command line's pictures are copies of the loaded one.
  PixelImage copy;
  copy.CopyFrom(damaged);
  EXPECT_TRUE(copy.Facts().ended_early);
}

const CutCase kCutCases[] = {
    {"jpeg", [] { return EncodePicture(Portrait(), PictureFormat::kJpeg); }, 0.6, 0.0, 0.25, 1.0},
    // Progressive: every scan read refines the whole picture, so no row is
    // missing, nor as the whole file has it.
    {"jpeg_progressive", [] { return test::ReadBytes(kFacePhoto); }, 0.6, 0.0, 0.0, -1.0},
    // Turned upright after decoding: the rows kept become columns, so only
    // the flag is checked.
    {"jpeg_turned_upright", SidewaysJpeg, 0.6, 0.0, 0.0, -1.0},
    {"png", [] { return EncodePicture(Portrait(), PictureFormat::kPng); }, 0.5, 0.0, 0.25, 1.0},
    // Stored bottom row first: the bottom half is there, the top is black.
    {"bmp", [] { return test::ReadBytes(kPortrait); }, 0.5, 0.55, 1.0, 0.0},
    {"bmp_run_length", [] { return test::ReadBytes(test::CorpusFile("g/pal8rle.bmp")); }, 0.5, 0.9, 1.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Formats, EndedEarly, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

// Files that hold their whole picture, in every form the corpus has, are
// not damaged; the truncated one is, and still loads.
TEST(EndedEarlyCorpus, OnlyTheCutFileIsDamaged) {
  for (const auto& entry : std::filesystem::directory_iterator(test::CorpusFile("g"))) {
    PixelImage picture;
    LoadPictureFile(picture, entry.path().string());
    EXPECT_FALSE(picture.Facts().ended_early) << entry.path();
  }
  PixelImage shortfile;
  LoadPictureFile(shortfile, test::CorpusFile("b/shortfile.bmp").string());
  EXPECT_FALSE(shortfile.Empty());
  EXPECT_TRUE(shortfile.Facts().ended_early);
}

}  // namespace
}  // namespace quorvel
