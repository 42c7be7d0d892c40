// The retouch session: settings applied one after another give what a
// picture opened with the last of them gives (Apply remakes whatever they
// changed), every way of writing a file gives the result the session holds,
// and a failed open keeps the picture.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/pixel_image.h"
#include "enlarged_portrait.h"
#include "png_with_data_after_rows.h"
#include "formats/picture_files.h"
#include "retouch/retouch_session.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

bool SameBytes(const PixelImage& a, const PixelImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  return std::equal(a.Data(), a.Data() + a.Stride() * a.Height(), b.Data());
}

// Two eyes of the portrait's face, enlarged as the picture is.
std::vector<PlacedEye> PortraitEyes() { return {PlaceEye(400, 300, 0), PlaceEye(500, 310, 0)}; }

class RetouchSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("quorvel_session_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    SavePictureFile(testing::EnlargedPortrait(1000, 900), Path("portrait.bmp"));
    // Large enough for its reduced copies to come from the decoder's reduction.
    SavePictureFile(testing::EnlargedPortrait(4100, 900), Path("portrait.jpg"));
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }
  static std::string Path(const std::string& name) { return (folder_ / name).string(); }

  static fs::path folder_;
};
fs::path RetouchSessionTest::folder_;

// The eyes are given or left to the dark spots throughout, so that no
// face finder is needed; finding is the same search in every way.
TEST_F(RetouchSessionTest, SettingsAppliedOneAfterAnotherGiveWhatAnOpenWithTheLastGives) {
  RetouchSettings settings;
  settings.eyes = EyeMode::kSpots;
  settings.shade = -200;
  const std::vector<std::pair<const char*, std::function<void(RetouchSettings&)>>> steps = {
      {"shade", [](RetouchSettings& s) { s.shade = 150; }},
      {"pupil", [](RetouchSettings& s) { s.pupil = 40; }},
      {"whole", [](RetouchSettings& s) { s.whole = true; }},
      {"eye mask again, another pupil",
       [](RetouchSettings& s) {
         s.whole = false;
         s.pupil = 120;
       }},
      {"given eyes",
       [](RetouchSettings& s) {
         s.eyes = EyeMode::kFind;
         s.given_eyes = PortraitEyes();
       }},
      {"native scale", [](RetouchSettings& s) { s.scale = ScaleMode::kNative; }},
      {"one eye less", [](RetouchSettings& s) { s.given_eyes->pop_back(); }},
      {"working scale", [](RetouchSettings& s) { s.scale = ScaleMode::kAuto; }},
      {"no eyes left", [](RetouchSettings& s) { s.given_eyes->clear(); }},
      {"no curves",
       [](RetouchSettings& s) {
         s.tone_curves = false;
         s.whiten = 40;
       }},
  };
  RetouchSession applied;
  applied.Open(Path("portrait.bmp"), settings);
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change(settings);
    applied.Apply(settings);
    RetouchSession opened;
    opened.Open(Path("portrait.bmp"), settings);
    EXPECT_TRUE(SameBytes(applied.Mask(), opened.Mask()));
    EXPECT_TRUE(SameBytes(applied.Result(), opened.Result()));
  }
}

// Band by band, in place and with the picture held whole (a mask written
// too): the bytes of the result the session shows, at the working scale
// and natively; from a BMP, and from a JPEG whose reduced copies come from
// its decoder's reduction (kept whole when shown, reduced row by row when
// written).
TEST_F(RetouchSessionTest, EveryWayOfWritingAFileGivesTheResultTheSessionHolds) {
  struct Way {
    const char* name;
    std::optional<std::int32_t> band_rows;
    bool mask_file;
  };
  const Way ways[] = {{"bands", std::nullopt, false},
                      {"bands of 37 rows", 37, false},
                      {"in place", 0, false},
                      {"whole, with the mask", std::nullopt, true}};
  RetouchSettings spots;
  spots.eyes = EyeMode::kSpots;
  spots.shade = -250;
  spots.whiten = 70;
  RetouchSettings eyes = spots;
  eyes.eyes = EyeMode::kFind;
  eyes.given_eyes = PortraitEyes();
  RetouchSettings whole_native = spots;
  whole_native.whole = true;
  whole_native.scale = ScaleMode::kNative;
  const std::pair<const char*, const char*> files[] = {{"portrait.bmp", "out.bmp"}, {"portrait.jpg", "out.png"}};
  for (const auto& [input, written_name] : files)
    for (const RetouchSettings& settings : {spots, eyes, whole_native}) {
      SCOPED_TRACE(input);
      RetouchSession shown;
      shown.Open(Path(input), settings);
      RetouchSession writing;
      for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RetouchOutput output;
        output.file_name = Path(written_name);
        output.band_rows = way.band_rows;
        if (way.mask_file) output.mask_file = Path("mask.bmp");
        writing.RetouchFile(Path(input), output, settings);
        PixelImage written;
        LoadPictureFile(written, output.file_name);
        EXPECT_TRUE(SameBytes(written, shown.Result()));
        if (way.mask_file) {
          LoadPictureFile(written, *output.mask_file);
          EXPECT_TRUE(SameBytes(written, shown.Mask()));
        }
      }
    }
}

// A PNG whose pixel data goes on after its last row is known as such in
// every way of writing (read band by band, in place, whole with the mask);
// the next input, whole, is not.
TEST_F(RetouchSessionTest, AnInputWithDataAfterItsLastRowIsKnownInEveryWay) {
  // Wide enough to be retouched band by band.
  const PixelImage picture = testing::EnlargedPortrait(4100, 900);
  WriteFileReplacing(Path("trailing.png"), testing::PngWithDataAfterItsRows(picture));
  SavePictureFile(picture, Path("whole.png"));
  struct Way {
    const char* name;
    std::optional<std::int32_t> band_rows;
    bool mask_file;
  };
  const Way ways[] = {{"bands of 37 rows", 37, false}, {"in place", 0, false}, {"whole, with the mask", 37, true}};
  RetouchSettings settings;
  settings.eyes = EyeMode::kSpots;
  RetouchSession session;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    RetouchOutput output;
    output.file_name = Path("out.jpg");  // written top first, as the PNG is read
    output.band_rows = way.band_rows;
    if (way.mask_file) output.mask_file = Path("mask.bmp");
    session.RetouchFile(Path("trailing.png"), output, settings);
    EXPECT_TRUE(session.InputHadDataAfterLastRow());
    EXPECT_FALSE(session.InputEndedEarly());
    session.RetouchFile(Path("whole.png"), output, settings);
    EXPECT_FALSE(session.InputHadDataAfterLastRow());
  }
}

TEST_F(RetouchSessionTest, AFailedOpenKeepsThePicture) {
  RetouchSettings settings;
  settings.eyes = EyeMode::kSpots;
  RetouchSession session;
  session.Open(Path("portrait.bmp"), settings);
  PixelImage result;
  result.CopyFrom(session.Result());
  EXPECT_ANY_THROW(session.Open(Path("missing.bmp"), settings));
  EXPECT_EQ(session.Original().Width(), 1000);
  EXPECT_TRUE(SameBytes(session.Result(), result));
  // And the session goes on with it.
  settings.shade = -100;
  session.Apply(settings);
  EXPECT_FALSE(SameBytes(session.Result(), result));
}

}  // namespace
}  // namespace quorvel
