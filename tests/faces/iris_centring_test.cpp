// Eye points off the iris come back onto it, whatever the face's turn; a
// point with no iris near it stays where it is.

#include <gtest/gtest.h>

#include <cmath>

#include "face_pictures.h"
#include "faces/iris_centring.h"

namespace quorvel {
namespace {

// From a fifth of the eye distance off, in eight directions, every
// labelled eye of the portraits (upright and turned by 45 and 90 degrees)
// is found within a tenth of the eye distance: on its iris.
TEST(IrisCentring, BringsDriftedPointsBackOntoTheIris) {
  int eyes = 0;
  for (const testing::FacePhoto& photo : testing::LabelledPhotos()) {
    if (photo.name != "sample_portrait" && photo.name != "second_portrait" && photo.name != "sample_turned_45" &&
        photo.name != "sample_turned_90" && photo.name != "second_turned_30")
      continue;
    SCOPED_TRACE(photo.name);
    for (const auto& [left, right] : photo.faces) {
      const double eye_distance = std::hypot(right.x - left.x, right.y - left.y);
      const double roll = std::atan2(right.y - left.y, right.x - left.x);
      for (const testing::EyePoint& eye : {left, right}) {
        ++eyes;
        for (int direction = 0; direction < 8; ++direction) {
          const double angle = direction * std::acos(-1.0) / 4;
          const IrisSearch search{eye.x + 0.2 * eye_distance * std::cos(angle),
                                  eye.y + 0.2 * eye_distance * std::sin(angle), eye_distance, roll};
          const IrisFound found = CentreOnIris(photo.picture, search);
          EXPECT_LT(std::hypot(found.x - eye.x, found.y - eye.y), 0.1 * eye_distance)
              << "eye " << eye.x << "," << eye.y << " from direction " << direction;
          EXPECT_GT(found.contrast, 12);
        }
      }
    }
  }
  EXPECT_EQ(eyes, 10);
}

// On an even grey, and at the edge of a picture, the start is kept and
// nothing is claimed.
TEST(IrisCentring, KeepsThePointWithoutAnIris) {
  PixelImage grey;
  grey.SetSize(200, 150);
  for (std::int32_t y = 0; y < grey.Height(); ++y)
    for (std::int32_t x = 0; x < 3 * grey.Width(); ++x) grey.Row(y)[x] = 140;
  for (const IrisSearch& search :
       {IrisSearch{100, 75, 60, 0}, IrisSearch{0, 0, 60, 1.0}, IrisSearch{199.5, 149.5, 400, 0}}) {
    const IrisFound found = CentreOnIris(grey, search);
    EXPECT_EQ(found.x, search.x);
    EXPECT_EQ(found.y, search.y);
    EXPECT_EQ(found.contrast, 0);
  }
  // No eye distance: nothing to size the search by.
  EXPECT_EQ(CentreOnIris(grey, {100, 75, 0, 0}).contrast, 0);
}

}  // namespace
}  // namespace quorvel
