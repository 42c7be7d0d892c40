// The face finder on photos whose eyes are known and on pictures without
// people: every face found, each eye where it is, no face where there is
// none, the same eyes however the picture is worked on, and a clear word
// when the models cannot be read.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FacePhoto;

double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

std::vector<PlacedEye> FindIn(const PixelImage& picture) {
  static FaceFinder finder(FaceModelFolder());
  return FindEyes(finder, picture);
}

class FaceFinderOnPhotos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { photos_ = new std::vector<FacePhoto>(testing::FacePhotos()); }
  static void TearDownTestSuite() { delete photos_; }
  static std::vector<FacePhoto>* photos_;
};
std::vector<FacePhoto>* FaceFinderOnPhotos::photos_ = nullptr;

// Every face's two eyes are found within 0.15 of its eye distance, and
// nothing else is: the eyes come in pairs, one pair a face.
TEST_F(FaceFinderOnPhotos, FindsEveryEyeAndNothingElse) {
  for (const FacePhoto& photo : *photos_) {
    SCOPED_TRACE(photo.name);
    const std::vector<PlacedEye> eyes = FindIn(photo.picture);
    ASSERT_EQ(eyes.size(), 2 * photo.faces.size());
    for (const auto& [left, right] : photo.faces) {
      const double eye_distance = Distance(left.x, left.y, right.x, right.y);
      for (const testing::EyePoint& expected : {left, right}) {
        double nearest = 1e9;
        for (const PlacedEye& eye : eyes)
          nearest = std::min(nearest, Distance(eye.x / 100.0, eye.y / 100.0, expected.x, expected.y));
        EXPECT_LT(nearest, 0.15 * eye_distance) << "eye at " << expected.x << "," << expected.y;
      }
    }
    // Each pair is sized from its own face.
    for (std::size_t i = 0; i < eyes.size(); i += 2) {
      const double found = Distance(eyes[i].x, eyes[i].y, eyes[i + 1].x, eyes[i + 1].y);
      EXPECT_NEAR(eyes[i].eye_distance, found, 1.0);
      EXPECT_EQ(eyes[i].eye_distance, eyes[i + 1].eye_distance);
    }
  }
}

// The window and quorvel-cli must agree bit for bit: the same picture gives
// the same eyes again, also to another finder.
TEST_F(FaceFinderOnPhotos, SameEyesEveryTime) {
  FaceFinder another(FaceModelFolder());
  for (const FacePhoto& photo : *photos_) {
    SCOPED_TRACE(photo.name);
    const std::vector<PlacedEye> first = FindIn(photo.picture);
    for (const std::vector<PlacedEye>& again : {FindIn(photo.picture), FindEyes(another, photo.picture)}) {
      ASSERT_EQ(again.size(), first.size());
      for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].x, first[i].x);
        EXPECT_EQ(again[i].y, first[i].y);
        EXPECT_EQ(again[i].eye_distance, first[i].eye_distance);
      }
    }
  }
}

// Every labelled photo but the crowd, whose eyes lie closer than the
// finder sees: turned faces, faces cut by the frame, profiles (one eye
// each) and the group of five, each eye found within 0.15 of its eye
// distance, and no eye that is not on a labelled one.
TEST(FaceFinder, FindsTurnedCutAndProfileFaces) {
  for (const FacePhoto& photo : testing::LabelledPhotos()) {
    if (photo.name == "crowd") continue;
    SCOPED_TRACE(photo.name);
    const std::vector<PlacedEye> eyes = FindIn(photo.picture);
    EXPECT_EQ(eyes.size(), 2 * photo.faces.size() + photo.profiles.size());
    EXPECT_EQ(CountFaces(eyes), photo.faces.size() + photo.profiles.size());
    std::vector<std::pair<testing::EyePoint, double>> known;
    for (const auto& [left, right] : photo.faces)
      for (const testing::EyePoint& eye : {left, right})
        known.push_back({eye, Distance(left.x, left.y, right.x, right.y)});
    for (const testing::ProfileEye& profile : photo.profiles) known.push_back({profile.eye, profile.eye_distance});
    for (const auto& [expected, eye_distance] : known) {
      double nearest = 1e9;
      for (const PlacedEye& eye : eyes)
        nearest = std::min(nearest, Distance(eye.x / 100.0, eye.y / 100.0, expected.x, expected.y));
      EXPECT_LT(nearest, 0.15 * eye_distance) << "eye at " << expected.x << "," << expected.y;
    }
    for (const PlacedEye& eye : eyes) {
      double nearest = 1e9;
      for (const auto& [expected, eye_distance] : known)
        nearest = std::min(nearest, Distance(eye.x / 100.0, eye.y / 100.0, expected.x, expected.y) / eye_distance);
      EXPECT_LT(nearest, 0.15) << "an eye found at " << eye.x / 100.0 << "," << eye.y / 100.0;
    }
  }
}

// Noise, stripes, a flag, a cat, a cup, a rocket, a landscape.
TEST(FaceFinder, FindsNoFaceInPicturesWithoutPeople) {
  for (const testing::PlainPicture& plain : testing::PhotosWithoutPeople()) {
    SCOPED_TRACE(plain.name);
    EXPECT_TRUE(FindIn(plain.picture).empty());
  }
}

TEST(FaceFinder, FindsNoFaceInTheBmpCorpus) {
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(QUORVEL_TESTDATA) + "/bmpsuite")) {
    if (entry.path().extension() != ".bmp") continue;
    PixelImage picture;
    try {
      LoadPictureFile(picture, entry.path().string());
    } catch (const std::exception&) {
      continue;  // the corpus's broken files
    }
    picture.ConvertTo24Bits();
    ++pictures;
    EXPECT_TRUE(FindIn(picture).empty()) << entry.path();
  }
  EXPECT_GT(pictures, 30);
}

// The overview averages the middle 2 x 2 pixels of each step x step block
// and keeps its samples inside the picture when a side is shorter than a
// block. Each pixel's blue is the square of its column, its green the
// square of its row (modulo 256; squares, so that a neighbour's sample
// does not give the same mean), so an overview pixel tells which pixels it
// was made from.
TEST(FaceFinder, OverviewAveragesEachBlocksMiddle) {
  struct Case {
    std::int32_t width, height, overview_width, overview_height;
    std::vector<std::array<std::int32_t, 4>> pixels;  // x, y, blue, green
  };
  const std::vector<Case> cases = {
      // step 3: columns 3x + 1 and 3x + 2 (31 and 32: 193 and 0; 3070 and
      // 3071: 4 and 1); rows 1 and 2 of 3.
      {3072, 3, 1024, 1, {{0, 0, 3, 3}, {10, 0, 97, 3}, {1023, 0, 3, 3}}},
      // step 4 on 5 columns: one column of columns 1 and 2; rows 4y + 1 and
      // 4y + 2 (3997 and 3998: 73 and 132).
      {5, 4000, 1, 1000, {{0, 0, 3, 3}, {0, 999, 3, 103}}},
      // one column: the column twice.
      {1, 4000, 1, 1000, {{0, 0, 0, 3}, {0, 999, 0, 103}}},
      // step 2 on one row: the row twice; columns 2x and 2x + 1.
      {1025, 1, 512, 1, {{0, 0, 1, 0}, {511, 0, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PixelImage picture;
    picture.SetSizeForOverwrite(c.width, c.height);
    for (std::int32_t y = 0; y < c.height; ++y)
      for (std::int32_t x = 0; x < c.width; ++x) {
        std::uint8_t* pixel = picture.Data() + std::ptrdiff_t{y} * picture.Stride() + 3 * std::ptrdiff_t{x};
        pixel[0] = static_cast<std::uint8_t>(x * x % 256);
        pixel[1] = static_cast<std::uint8_t>(y * y % 256);
        pixel[2] = 0;
      }
    PixelImage overview;
    MakeOverview(overview, picture);
    ASSERT_EQ(overview.Width(), c.overview_width);
    ASSERT_EQ(overview.Height(), c.overview_height);
    for (const auto& [x, y, blue, green] : c.pixels) {
      const std::uint8_t* pixel = overview.Data() + std::ptrdiff_t{y} * overview.Stride() + 3 * std::ptrdiff_t{x};
      EXPECT_EQ(pixel[0], blue) << "at " << x << "," << y;
      EXPECT_EQ(pixel[1], green) << "at " << x << "," << y;
      EXPECT_EQ(pixel[2], 0) << "at " << x << "," << y;
    }
  }
}

// Strips longer than the overview's side are sampled inside the picture,
// however few rows or columns they have.
TEST(FaceFinder, TinyEmptyAndStripPicturesHaveNoFaces) {
  for (const auto& [width, height] :
       {std::pair{0, 0}, {1, 1}, {3, 700}, {900, 2}, {1 << 20, 1}, {1, 1 << 20}, {5000, 3}, {2, 3000}}) {
    PixelImage picture;
    picture.SetSize(width, height);
    EXPECT_TRUE(FindIn(picture).empty()) << width << "x" << height;
  }
}

// A folder without the models, and one whose models are not models: the
// finder says which file and why; a search then finds nothing and keeps
// the reason for the user.
TEST(FaceFinder, UnreadableModelsAreNamed) {
  const fs::path folder = fs::path(::testing::TempDir()) / "quorvel_face_models";
  fs::remove_all(folder);
  fs::create_directories(folder);
  try {
    FaceFinder finder(folder);
    FAIL() << "no models, yet a finder";
  } catch (const FaceModelError& error) {
    EXPECT_NE(std::string(error.what()).find("顔のモデルがありません"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(kFaceModelWhole), std::string::npos) << error.what();
  }
  for (const char* name : {kFaceModelWhole, kFaceModelClose}) std::ofstream(folder / name) << "not a network";
  try {
    FaceFinder finder(folder);
    FAIL() << "broken models, yet a finder";
  } catch (const FaceModelError& error) {
    EXPECT_NE(std::string(error.what()).find("顔のモデルを読めません"), std::string::npos) << error.what();
  }
  EyeSearch search(folder);
  PixelImage portrait;
  LoadPictureFile(portrait, testing::SamplePortraitPath());
  portrait.ConvertTo24Bits();
  EXPECT_TRUE(search.Find(portrait).empty());
  EXPECT_NE(search.Problem().find(kFaceModelWhole), std::string::npos) << search.Problem();
  fs::remove_all(folder);
}

TEST(FaceFinder, BuildTreeFindsTheRepositoryModels) {
  EXPECT_TRUE(fs::exists(FaceModelFolder() / kFaceModelWhole)) << FaceModelFolder();
  EXPECT_TRUE(fs::exists(FaceModelFolder() / kFaceModelClose)) << FaceModelFolder();
}

}  // namespace
}  // namespace quorvel
