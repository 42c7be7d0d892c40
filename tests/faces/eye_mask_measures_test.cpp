// What the eye-region mask is for, measured on photos whose eyes are known,
// beside the dark-spot mask (printed as "spots"): its weight lies around
// the eyes, every eye has full weight, it fades smoothly, and the retouching
// leaves the rest of the picture as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "face_pictures.h"
#include "faces/face_finder.h"
#include "imaging/eye_regions.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"

namespace quorvel {
namespace {

using testing::EyePoint;
using testing::FacePhoto;

struct KnownEye {
  EyePoint point;
  double eye_distance;
};

std::vector<KnownEye> KnownEyes(const FacePhoto& photo) {
  std::vector<KnownEye> eyes;
  for (const auto& [left, right] : photo.faces) {
    const double distance = std::hypot(right.x - left.x, right.y - left.y);
    eyes.push_back({left, distance});
    eyes.push_back({right, distance});
  }
  return eyes;
}

std::vector<KnownEye> ProfileEyes(const FacePhoto& photo) {
  std::vector<KnownEye> eyes;
  for (const testing::ProfileEye& profile : photo.profiles) eyes.push_back({profile.eye, profile.eye_distance});
  return eyes;
}

double Weight(const PixelImage& mask, std::int32_t x, std::int32_t y) { return mask.Row(y)[3 * x]; }

// The share of the mask's weight within half an eye distance of an eye.
double ShareNearEyes(const PixelImage& mask, const std::vector<KnownEye>& eyes) {
  double near = 0, all = 0;
  for (std::int32_t y = 0; y < mask.Height(); ++y)
    for (std::int32_t x = 0; x < mask.Width(); ++x) {
      const double weight = Weight(mask, x, y);
      if (weight <= 0) continue;
      all += weight;
      for (const KnownEye& eye : eyes)
        if (std::hypot(x + 0.5 - eye.point.x, y + 0.5 - eye.point.y) <= 0.5 * eye.eye_distance) {
          near += weight;
          break;
        }
    }
  return all > 0 ? near / all : 0;
}

// The mean weight within 0.15 of the eye distance of an eye (what lies
// outside the picture counts as none).
double EyeWeight(const PixelImage& mask, const KnownEye& eye) {
  const double radius = 0.15 * eye.eye_distance;
  double sum = 0;
  int count = 0;
  for (auto y = static_cast<std::int32_t>(std::floor(eye.point.y - radius)); y <= eye.point.y + radius; ++y)
    for (auto x = static_cast<std::int32_t>(std::floor(eye.point.x - radius)); x <= eye.point.x + radius; ++x)
      if (std::hypot(x + 0.5 - eye.point.x, y + 0.5 - eye.point.y) <= radius) {
        const bool inside = x >= 0 && y >= 0 && x < mask.Width() && y < mask.Height();
        sum += inside ? Weight(mask, x, y) : 0;
        ++count;
      }
  return count > 0 ? sum / count : 0;
}

// The lowest, over the eyes, of their EyeWeight.
double LeastEyeWeight(const PixelImage& mask, const std::vector<KnownEye>& eyes) {
  double least = 255;
  for (const KnownEye& eye : eyes) least = std::min(least, EyeWeight(mask, eye));
  return least;
}

// The shortest fall, in eye distances, from full weight to none along the
// row and the column through each eye, on both sides.
double ShortestFall(const PixelImage& mask, const std::vector<KnownEye>& eyes) {
  double shortest = 1e9;
  for (const KnownEye& eye : eyes) {
    const auto cx = static_cast<std::int32_t>(eye.point.x), cy = static_cast<std::int32_t>(eye.point.y);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      std::int32_t x = cx, y = cy, steps = 0, last_full = -1;
      while (x >= 0 && y >= 0 && x < mask.Width() && y < mask.Height() && Weight(mask, x, y) > 0) {
        if (Weight(mask, x, y) >= 255) last_full = steps;
        x += dx;
        y += dy;
        ++steps;
      }
      if (last_full < 0) return 0;  // no full weight at the eye
      shortest = std::min(shortest, (steps - last_full) / eye.eye_distance);
    }
  }
  return shortest;
}

// The share of the pixels farther than reach eye distances from every eye
// that the edge shading at -150 changed.
double ChangedFarFromEyes(const PixelImage& original, const PixelImage& mask, WorkingScale& working,
                          const std::vector<KnownEye>& eyes, double reach) {
  PixelImage shaded, plain;
  shaded.CopyFrom(original);
  plain.CopyFrom(original);
  RenderResultAtScale(shaded, original, mask, working, ParametersFromSliders(-150, 100, 100));
  RenderResultAtScale(plain, original, mask, working, ParametersFromSliders(0, 100, 100));
  std::int64_t far = 0, changed = 0;
  for (std::int32_t y = 0; y < original.Height(); ++y)
    for (std::int32_t x = 0; x < original.Width(); ++x) {
      bool near = false;
      for (const KnownEye& eye : eyes)
        near = near || std::hypot(x + 0.5 - eye.point.x, y + 0.5 - eye.point.y) <= reach * eye.eye_distance;
      if (near) continue;
      ++far;
      if (shaded.Pixel(x, y) != plain.Pixel(x, y)) ++changed;
    }
  return static_cast<double>(changed) / static_cast<double>(far);
}

TEST(EyeMaskMeasures, OnEveryPhotoWithFaces) {
  FaceFinder finder(FaceModelFolder());
  std::printf("%-16s %-6s %8s %8s %8s %8s\n", "photo", "mask", "near", "eye", "fall", "changed");
  for (const FacePhoto& photo : testing::FacePhotos()) {
    SCOPED_TRACE(photo.name);
    const std::vector<KnownEye> known = KnownEyes(photo);
    WorkingScale working;
    working.Prepare(photo.picture, ScaleMode::kAuto);
    const std::vector<PlacedEye> found = FindEyes(finder, photo.picture);
    ASSERT_EQ(found.size(), known.size());
    PixelImage spots, regions;
    spots.SetSize(photo.picture.Width(), photo.picture.Height());
    regions.SetSize(photo.picture.Width(), photo.picture.Height());
    BuildMaskForEyes(spots, photo.picture, working, {}, kSimilerSlider.start);
    BuildMaskForEyes(regions, photo.picture, working, found, kSimilerSlider.start);
    for (const auto& [name, mask] : {std::pair<const char*, const PixelImage*>{"spots", &spots}, {"eyes", &regions}})
      std::printf("%-16s %-6s %8.3f %8.1f %8.3f %8.4f\n", photo.name.c_str(), name, ShareNearEyes(*mask, known),
                  LeastEyeWeight(*mask, known), ShortestFall(*mask, known),
                  ChangedFarFromEyes(photo.picture, *mask, working, known, 0.5));
    EXPECT_GE(ShareNearEyes(regions, known), 0.9);
    EXPECT_GE(LeastEyeWeight(regions, known), 128);
    EXPECT_GE(ShortestFall(regions, known), 0.1);
    // Regions reach 0.44 eye distances from the eyes found, which lie a
    // little off the eyes as read by eye: nothing beyond 0.6 changes.
    EXPECT_EQ(ChangedFarFromEyes(photo.picture, regions, working, known, 0.6), 0.0);
  }
}

// The measures over every labelled photo, the turned and cut ones
// included: on each photo with a face, nine tenths of the mask's weight
// within half an eye distance of an eye; of the eyes at least 12 pixels
// apart (the crowd's apart), 95 in 100 with a mean weight of at least 128
// within 0.15 eye distances; half the profiles' eyes so covered; no eye on
// the photos without people.
TEST(EyeMaskMeasures, OverTheLabelledPhotos) {
  FaceFinder finder(FaceModelFolder());
  constexpr double kCovered = 128, kLeastCounted = 12;
  int eyes_counted = 0, eyes_covered = 0, small_eyes = 0, small_covered = 0, profiles = 0, profiles_covered = 0;
  std::printf("%-28s %6s %6s %8s %10s %10s %9s %6s\n", "photo", "faces", "found", "near", "eyes>=12", "eyes<12", "profiles",
              "off");
  for (const FacePhoto& photo : testing::LabelledPhotos()) {
    SCOPED_TRACE(photo.name);
    const std::vector<KnownEye> known = KnownEyes(photo), profile = ProfileEyes(photo);
    const std::vector<PlacedEye> found = FindEyes(finder, photo.picture);
    PixelImage mask;
    mask.SetSize(photo.picture.Width(), photo.picture.Height());
    WorkingScale working;
    working.Prepare(photo.picture, ScaleMode::kAuto);
    BuildMaskForEyes(mask, photo.picture, working, found, kSimilerSlider.start);
    std::vector<KnownEye> all = known;
    all.insert(all.end(), profile.begin(), profile.end());
    const double near = ShareNearEyes(mask, all);
    int counted = 0, covered = 0, small = 0, small_ok = 0, profile_ok = 0;
    for (const KnownEye& eye : known) {
      const bool ok = EyeWeight(mask, eye) >= kCovered;
      (eye.eye_distance >= kLeastCounted ? counted : small) += 1;
      (eye.eye_distance >= kLeastCounted ? covered : small_ok) += ok ? 1 : 0;
    }
    for (const KnownEye& eye : profile) profile_ok += EyeWeight(mask, eye) >= kCovered ? 1 : 0;
    // How far the nearest eye found is from each eye, in eye distances.
    double off = 0;
    for (const KnownEye& eye : all) {
      double nearest = found.empty() ? 1 : 1e9;
      for (const PlacedEye& placed : found)
        nearest = std::min(nearest, std::hypot(placed.x / 100.0 - eye.point.x, placed.y / 100.0 - eye.point.y) / eye.eye_distance);
      off += nearest / static_cast<double>(all.size());
    }
    std::printf("%-28s %6zu %6zu %8.3f %6d/%-3d %6d/%-3d %5d/%-3zu %6.3f\n", photo.name.c_str(),
                photo.faces.size() + photo.profiles.size(), found.size(), near, covered, counted, small_ok, small,
                profile_ok, profile.size(), off);
    EXPECT_GE(near, 0.9);
    // The crowd's faces (eyes 10 to 15 pixels apart, 1 to 3 in the
    // whole-picture pass's input) are at the edge of what the finder sees:
    // more than half of its eyes, counted apart.
    if (photo.name == "crowd") {
      EXPECT_GT(2 * (covered + small_ok), counted + small);
      continue;
    }
    eyes_counted += counted;
    eyes_covered += covered;
    small_eyes += small;
    small_covered += small_ok;
    profiles += static_cast<int>(profile.size());
    profiles_covered += profile_ok;
  }
  std::printf("eyes >= 12 px apart covered: %d of %d; under 12: %d of %d; profiles: %d of %d\n", eyes_covered,
              eyes_counted, small_covered, small_eyes, profiles_covered, profiles);
  EXPECT_GE(eyes_covered, 0.95 * eyes_counted);
  EXPECT_GE(2 * profiles_covered, profiles);
  for (const testing::PlainPicture& plain : testing::PhotosWithoutPeople()) {
    SCOPED_TRACE(plain.name);
    EXPECT_TRUE(FindEyes(finder, plain.picture).empty());
  }
}

// The pupil slider sizes the regions: smaller to the left, larger to the
// right, and the start position is the size the measures above hold for.
TEST(EyeMaskMeasures, PupilSliderSizesTheRegions) {
  PixelImage mask;
  mask.SetSize(400, 300);
  const std::vector<PlacedEye> eyes = {PlaceEye(150, 150, 100), PlaceEye(250, 150, 100)};
  std::int64_t previous = -1;
  for (const int position : {kSimilerSlider.minimum, kSimilerSlider.start, 160, kSimilerSlider.maximum}) {
    BuildEyeRegionMask(mask, eyes, position);
    std::int64_t total = 0;
    for (std::int32_t y = 0; y < mask.Height(); ++y)
      for (std::int32_t x = 0; x < mask.Width(); ++x) total += mask.Row(y)[3 * x];
    EXPECT_GT(total, previous) << position;
    previous = total;
  }
}

// Regions at the picture's edges and beyond it are cut off, not wrapped or
// refused; an eye without an eye distance is refused.
TEST(EyeMaskMeasures, RegionsAtTheEdgesAreCutOff) {
  PixelImage mask;
  mask.SetSize(64, 48);
  BuildEyeRegionMask(mask, {PlaceEye(0, 0, 40), PlaceEye(70, 50, 40), PlaceEye(-500, 10, 40)}, kSimilerSlider.start);
  EXPECT_EQ(Weight(mask, 0, 0), 255);
  EXPECT_EQ(Weight(mask, 63, 47), 255);  // the core of an eye just outside reaches in
  EXPECT_EQ(Weight(mask, 45, 47), 0);
  EXPECT_EQ(Weight(mask, 32, 24), 0);
  EXPECT_THROW(BuildEyeRegionMask(mask, {PlacedEye{100, 100, 0}}, kSimilerSlider.start), std::invalid_argument);
}

TEST(EyeText, RoundTripsAndRefusesWhatIsNoEye) {
  const PlacedEye eye = PlaceEye(1234.567, -0.5, 43.21);
  EXPECT_EQ(EyeText(eye), "1234.57,-0.50,43.21");
  const std::optional<PlacedEye> back = ParseEyeText(EyeText(eye));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->x, eye.x);
  EXPECT_EQ(back->y, eye.y);
  EXPECT_EQ(back->eye_distance, eye.eye_distance);
  EXPECT_EQ(ParseEyeText("10,20")->eye_distance, 0);
  for (const char* wrong : {"", "10", "10,", ",10", "1,2,3,4", "a,b", "1,2,0", "1,2,-3", "1e300,2", "nan,1"})
    EXPECT_FALSE(ParseEyeText(wrong).has_value()) << wrong;
}

}  // namespace
}  // namespace quorvel
