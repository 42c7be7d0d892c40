// quorvel-cli retouch with the eyes: --eyes and --eye read and checked, a
// picture without faces rendered as with --eyes spots, given eyes sized as
// the window sizes eyes placed by hand, and models that cannot be read
// reported once, the dark-spot mask used instead.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_run.h"
#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"
#include "imaging/eye_regions.h"
#include "imaging/render_result.h"
#include "imaging/skin_mask.h"
#include "imaging/working_scale.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class FacesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quorvel_faces_cli_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs program retouch with the arguments; the exit status, with
  // standard error kept in errors_.
  int Run(const std::string& arguments, const std::string& program = QUORVEL_CLI) {
    testing::CliRunOptions options;
    options.program = program;
    const testing::CliRun run = testing::RunCli("retouch " + arguments, options);
    errors_ = run.errors;
    return run.status;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  PixelImage Read(const std::string& name) const {
    PixelImage picture;
    LoadPictureFile(picture, Path(name));
    picture.ConvertTo24Bits();
    return picture;
  }

  fs::path folder_;
  std::string errors_;
};

bool SameBytes(const PixelImage& a, const PixelImage& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Data(), a.Data() + a.Stride() * a.Height(), b.Data());
}

TEST_F(FacesCli, WrongEyeOptionsAreUsageErrors) {
  const std::string portrait = testing::SamplePortraitPath();
  const std::pair<std::string, std::string> cases[] = {
      {"--eyes faces", "--eyes には find, spots のどれかを指定します ('faces' は不可)"},
      {"--eye 10", "--eye にはピクセル単位の X,Y か X,Y,D (D は 0 より大きい) を指定します ('10' は不可)"},
      {"--eye 10,20,0", "--eye にはピクセル単位の X,Y か X,Y,D (D は 0 より大きい) を指定します ('10,20,0' は不可)"},
      {"--eye", "--eye には値が必要です"},
      {"--eye 10,20 --eyes spots", "--eye は目を置き、--eyes spots は目を使いません"},
  };
  for (const auto& [options, message] : cases) {
    EXPECT_EQ(Run(portrait + " " + Path("out.bmp") + " " + options), 2) << options;
    EXPECT_NE(errors_.find(message), std::string::npos) << options << ": " << errors_;
  }
  EXPECT_EQ(Run(portrait + " -o " + Path("out") + " --eye 10,20"), 2);
  EXPECT_NE(errors_.find("--eye は 1 枚の画像に目を置きます"), std::string::npos) << errors_;
}

// Without faces, find mode is spots mode to the byte, at either scale.
TEST_F(FacesCli, PictureWithoutFacesRendersAsWithSpots) {
  for (const testing::PlainPicture& plain : testing::PicturesWithoutPeople()) {
    SavePictureFile(plain.picture, Path(plain.name + ".bmp"));
    for (const std::string scale : {"auto", "native"}) {
      SCOPED_TRACE(plain.name + " " + scale);
      const std::string input = Path(plain.name + ".bmp") + " ";
      ASSERT_EQ(Run(input + Path("find.bmp") + " --shade -300 --scale " + scale), 0) << errors_;
      ASSERT_EQ(Run(input + Path("spots.bmp") + " --shade -300 --eyes spots --scale " + scale), 0) << errors_;
      EXPECT_TRUE(SameBytes(Read("find.bmp"), Read("spots.bmp")));
      EXPECT_EQ(errors_, "");
    }
  }
}

// A picture three times the size of its source, each pixel a 3 x 3 block.
PixelImage Enlarged(const PixelImage& source) {
  PixelImage large;
  large.SetSize(3 * source.Width(), 3 * source.Height());
  for (std::int32_t y = 0; y < large.Height(); ++y)
    for (std::int32_t x = 0; x < large.Width(); ++x)
      std::memcpy(large.Row(y) + 3 * x, source.Row(y / 3) + 3 * (x / 3), 3);
  return large;
}

// The eyes of a face lying on its side and of a profile, in photos larger
// than the detail copy: quorvel-cli, which makes that copy band by band as
// it reads, masks them as the finder does on the whole picture (the
// window's way).
TEST_F(FacesCli, TurnedAndProfileFacesMaskedAsTheWindowFindsThem) {
  FaceFinder finder(FaceModelFolder());
  for (const testing::FacePhoto& photo : testing::LabelledPhotos()) {
    if (photo.name != "sample_turned_90" && photo.name != "profile_mirrored_small") continue;
    SCOPED_TRACE(photo.name);
    const PixelImage large = Enlarged(photo.picture);
    SavePictureFile(large, Path("large.bmp"));
    ASSERT_EQ(Run(Path("large.bmp") + " " + Path("out.bmp") + " --mask-out " + Path("mask.bmp")), 0) << errors_;
    const std::vector<PlacedEye> eyes = FindEyes(finder, large);
    EXPECT_EQ(eyes.size(), 2 * photo.faces.size() + photo.profiles.size());
    PixelImage expected;
    expected.SetSize(large.Width(), large.Height());
    BuildEyeRegionMask(expected, eyes, kPupilSlider.start);
    EXPECT_TRUE(SameBytes(Read("mask.bmp"), expected));
  }
}

// Given eyes replace those found. One given without its eye distance is
// sized as the window sizes an eye placed by hand: like the eyes given with
// one, or, with none, from the picture's size.
TEST_F(FacesCli, GivenEyesMakeTheMask) {
  const std::string portrait = testing::SamplePortraitPath();
  const struct {
    std::string eyes;
    std::vector<PlacedEye> expected;
  } cases[] = {
      {"--eye 100,300 --eye 400.25,80,30", {PlaceEye(100, 300, 30), PlaceEye(400.25, 80, 30)}},
      {"--eye 100,300 --eye 400.25,80", {PlaceEye(100, 300, 51.2), PlaceEye(400.25, 80, 51.2)}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(portrait + " " + Path("out.bmp") + " --mask-out " + Path("mask.bmp") + " " + c.eyes), 0) << errors_;
    PixelImage expected;
    expected.SetSize(512, 512);
    BuildEyeRegionMask(expected, c.expected, kPupilSlider.start);
    EXPECT_TRUE(SameBytes(Read("mask.bmp"), expected)) << c.eyes;
  }
}

// The whitening goes on the faces' skin: band by band and held whole give
// the same bytes; --skin-mask-out writes the weight the whitening used
// (full on every cheek, none far from the faces); --whiten-area all is
// the whitening of the whole picture, as before the skin had a mask.
TEST_F(FacesCli, WhiteningGoesOnTheSkin) {
  const testing::FacePhoto group = testing::GroupPhoto(2);  // 2400 x 1400: retouched band by band
  SavePictureFile(group.picture, Path("group.bmp"));
  const std::string input = Path("group.bmp") + " ";
  ASSERT_EQ(Run(input + Path("bands.bmp") + " --whiten 40"), 0) << errors_;
  ASSERT_EQ(Run(input + Path("whole.bmp") + " --whiten 40 --band-rows 0 --skin-mask-out " + Path("skin.bmp")), 0)
      << errors_;
  EXPECT_TRUE(SameBytes(Read("bands.bmp"), Read("whole.bmp")));
  const PixelImage skin = Read("skin.bmp");
  for (const auto& [left, right] : group.faces) {
    const double distance = std::hypot(right.x - left.x, right.y - left.y);
    const FaceFrame face =
        FaceFramesFromEyes({PlaceEye(left.x, left.y, distance), PlaceEye(right.x, right.y, distance)}).at(0);
    for (const double u : {-0.55, 0.55}) {
      const double x = face.mid_x + distance * (u * face.across_x + 0.55 * face.down_x);
      const double y = face.mid_y + distance * (u * face.across_y + 0.55 * face.down_y);
      EXPECT_GE(skin.Row(static_cast<std::int32_t>(y))[3 * static_cast<std::int32_t>(x)], 200) << x << "," << y;
    }
  }
  EXPECT_EQ(skin.Pixel(5, 5), 0u);
  EXPECT_EQ(skin.Pixel(skin.Width() - 5, skin.Height() - 5), 0u);

  // The whole-picture whitening: the rendering without a skin mask.
  ASSERT_EQ(Run(input + Path("all.bmp") + " --whiten 40 --whiten-area all"), 0) << errors_;
  FaceFinder finder(FaceModelFolder());
  WorkingScale working;
  working.Prepare(group.picture, ScaleMode::kAuto);
  PixelImage mask, expected;
  mask.SetSize(group.picture.Width(), group.picture.Height());
  BuildMaskForEyes(mask, group.picture, working, FindEyes(finder, group.picture), kPupilSlider.start);
  RenderResultAtScale(expected, group.picture, mask, working, ParametersFromSliders(0, 40, kContrastSlider.start));
  EXPECT_TRUE(SameBytes(Read("all.bmp"), expected));
  EXPECT_FALSE(SameBytes(Read("all.bmp"), Read("bands.bmp")));
}

// 美肌: at 0 the bytes of today; above 0 only pixels of skin weight
// change (some of them do), band by band and held whole alike, also with
// the whitening over the whole picture; out of range is a usage error.
TEST_F(FacesCli, SmoothingChangesOnlyTheSkin) {
  const testing::FacePhoto group = testing::GroupPhoto(2);  // 2400 x 1400: retouched band by band
  SavePictureFile(group.picture, Path("group.bmp"));
  const std::string input = Path("group.bmp") + " ";
  ASSERT_EQ(Run(input + Path("plain.bmp")), 0) << errors_;
  ASSERT_EQ(Run(input + Path("zero.bmp") + " --smooth 0"), 0) << errors_;
  EXPECT_TRUE(SameBytes(Read("plain.bmp"), Read("zero.bmp")));
  for (const char* area : {"skin", "all"}) {
    SCOPED_TRACE(area);
    const std::string options = std::string(" --smooth 80 --whiten 60 --whiten-area ") + area;
    ASSERT_EQ(Run(input + Path("bands.bmp") + options), 0) << errors_;
    ASSERT_EQ(Run(input + Path("whole.bmp") + options + " --band-rows 0 --skin-mask-out " + Path("skin.bmp")), 0)
        << errors_;
    ASSERT_EQ(Run(input + Path("unsmoothed.bmp") + " --whiten 60 --whiten-area " + area), 0) << errors_;
    const PixelImage smoothed = Read("bands.bmp"), unsmoothed = Read("unsmoothed.bmp"), skin = Read("skin.bmp");
    EXPECT_TRUE(SameBytes(smoothed, Read("whole.bmp")));
    std::int64_t changed = 0, changed_without_skin = 0;
    for (std::int32_t y = 0; y < skin.Height(); ++y)
      for (std::int32_t x = 0; x < skin.Width(); ++x)
        if (smoothed.Pixel(x, y) != unsmoothed.Pixel(x, y)) {
          ++changed;
          changed_without_skin += skin.Row(y)[3 * x] == 0;
        }
    EXPECT_GT(changed, 10000);
    EXPECT_EQ(changed_without_skin, 0);
  }
  EXPECT_EQ(Run(input + Path("out.bmp") + " --smooth 101"), 2);
  EXPECT_NE(errors_.find("--smooth には 0..100 の整数を指定します ('101' は不可)"), std::string::npos) << errors_;
}

TEST_F(FacesCli, WrongSkinOptionsAreUsageErrors) {
  const std::string portrait = testing::SamplePortraitPath();
  const std::pair<std::string, std::string> cases[] = {
      {Path("out.bmp") + " --whiten-area face", "--whiten-area には skin, all のどれかを指定します ('face' は不可)"},
      {Path("out.bmp") + " --skin-mask-out " + Path("out.bmp"),
       "は OUTPUT '" + Path("out.bmp") + "' と同じファイルです"},
      {Path("out.bmp") + " --skin-mask-out " + Path("m.bmp") + " --mask-out " + Path("m.bmp"),
       "は --mask-out と同じファイルです"},
      {"-o " + Path("out") + " --skin-mask-out " + Path("m.bmp"), "--skin-mask-out が書き出すマスクは 1 つです"},
  };
  for (const auto& [options, message] : cases) {
    EXPECT_EQ(Run(portrait + " " + options), 2) << options;
    EXPECT_NE(errors_.find(message), std::string::npos) << options << ": " << errors_;
  }
}

// Eyes placed by hand make a face whose skin is whitened; a lone eye too.
// In spots mode there is no face and so no skin mask.
TEST_F(FacesCli, HandPlacedEyesGetASkinMask) {
  const std::string portrait =
      testing::SamplePortraitPath() + " " + Path("out.bmp") + " --skin-mask-out " + Path("skin.bmp");
  const auto cheek_weight = [&] { return Read("skin.bmp").Row(160)[3 * 200]; };  // below the left eye, beside the nose
  ASSERT_EQ(Run(portrait + " --eye 204,103 --eye 247,104"), 0) << errors_;
  EXPECT_GE(cheek_weight(), 200);
  ASSERT_EQ(Run(portrait + " --eye 225,104,43"), 0) << errors_;
  EXPECT_GE(cheek_weight(), 200);
  ASSERT_EQ(Run(portrait + " --eyes spots"), 0) << errors_;
  EXPECT_EQ(cheek_weight(), 0);
}

// An installed program whose models are broken says so once and retouches
// with the dark-spot mask; it does not fall back to another copy.
TEST_F(FacesCli, UnreadableModelsAreReportedAndTheDarkSpotsUsed) {
  fs::create_directories(folder_ / "bin");
  const fs::path models = folder_ / "share" / "quorvel" / "models" / "blazeface";
  fs::create_directories(models);
  fs::copy_file(QUORVEL_CLI, folder_ / "bin" / "quorvel-cli");
  for (const char* name : {kFaceModelWhole, kFaceModelClose}) std::ofstream(models / name) << "not a network";
  const std::string installed = (folder_ / "bin" / "quorvel-cli").string();
  const std::string portrait = testing::SamplePortraitPath();
  ASSERT_EQ(Run(portrait + " " + Path("found.bmp") + " --shade -150", installed), 0) << errors_;
  EXPECT_NE(errors_.find("quorvel-cli: 警告: 顔のモデルを読めません: " + (models / kFaceModelWhole).string()),
            std::string::npos)
      << errors_;
  EXPECT_NE(errors_.find("暗い点のマスクを使います"), std::string::npos) << errors_;
  ASSERT_EQ(Run(portrait + " " + Path("spots.bmp") + " --shade -150 --eyes spots"), 0) << errors_;
  EXPECT_TRUE(SameBytes(Read("found.bmp"), Read("spots.bmp")));
  // The build tree's program finds the faces: not the dark-spot result.
  ASSERT_EQ(Run(portrait + " " + Path("build.bmp") + " --shade -150"), 0) << errors_;
  EXPECT_FALSE(SameBytes(Read("build.bmp"), Read("spots.bmp")));
}

}  // namespace
}  // namespace quorvel
