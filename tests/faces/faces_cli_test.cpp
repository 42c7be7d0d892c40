// quorvel-cli retouch with the eyes: --eyes and --eye read and checked, a
// picture without faces rendered as with --eyes spots, given eyes sized as
// the window sizes eyes placed by hand, and models that cannot be read
// reported once, the dark-spot mask used instead.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_run.h"
#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"
#include "imaging/eye_regions.h"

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
    BuildEyeRegionMask(expected, c.expected, kSimilerSlider.start);
    EXPECT_TRUE(SameBytes(Read("mask.bmp"), expected)) << c.eyes;
  }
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
