// What the eye-region mask is for, measured on photos whose eyes are known,
// beside the dark-spot mask (printed as "spots"): its weight lies around
// the eyes, every eye has full weight, it fades smoothly, and the retouching
// leaves the rest of the picture as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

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
    BuildMaskForEyes(spots, photo.picture, working, {}, kPupilSlider.start);
    BuildMaskForEyes(regions, photo.picture, working, found, kPupilSlider.start);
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
  std::printf("%-28s %6s %6s %8s %10s %10s %9s %6s\n", "photo", "faces", "found", "near", "eyes>=12", "eyes<12",
              "profiles", "off");
  for (const FacePhoto& photo : testing::LabelledPhotos()) {
    SCOPED_TRACE(photo.name);
    const std::vector<KnownEye> known = KnownEyes(photo), profile = ProfileEyes(photo);
    const std::vector<PlacedEye> found = FindEyes(finder, photo.picture);
    PixelImage mask;
    mask.SetSize(photo.picture.Width(), photo.picture.Height());
    WorkingScale working;
    working.Prepare(photo.picture, ScaleMode::kAuto);
    BuildMaskForEyes(mask, photo.picture, working, found, kPupilSlider.start);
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
        nearest = std::min(
            nearest, std::hypot(placed.x / 100.0 - eye.point.x, placed.y / 100.0 - eye.point.y) / eye.eye_distance);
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

// The mean change of luminance the edge shading at -150 makes, without the
// curves, in three zones of an eye's own frame (u along the line of the
// eyes, outwards positive; v across it, downwards; both in eye distances):
// the lids and the eye, the skin below the lower lashes, and the skin beyond
// the outer corner.
struct ZoneChanges {
  double lids = 0, below = 0, beyond = 0;
};

double Luminance(const std::uint8_t* bgr) { return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]; }

ZoneChanges ChangesAroundEye(const PixelImage& shaded, const PixelImage& plain, EyePoint eye, EyePoint other) {
  const double distance = std::hypot(other.x - eye.x, other.y - eye.y);
  // Outwards: away from the face's other eye; downwards: a quarter turn on.
  const double out_x = (eye.x - other.x) / distance, out_y = (eye.y - other.y) / distance;
  const double along_x = eye.x < other.x ? -out_x : out_x, along_y = eye.x < other.x ? -out_y : out_y;
  const double down_x = -along_y, down_y = along_x;
  double sums[3] = {0, 0, 0};
  int counts[3] = {0, 0, 0};
  const auto reach = static_cast<std::int32_t>(std::ceil(0.6 * distance));
  for (std::int32_t y = static_cast<std::int32_t>(eye.y) - reach; y <= eye.y + reach; ++y)
    for (std::int32_t x = static_cast<std::int32_t>(eye.x) - reach; x <= eye.x + reach; ++x) {
      if (x < 0 || y < 0 || x >= shaded.Width() || y >= shaded.Height()) continue;
      const double dx = x + 0.5 - eye.x, dy = y + 0.5 - eye.y;
      const double u = (dx * out_x + dy * out_y) / distance, v = (dx * down_x + dy * down_y) / distance;
      int zone = -1;
      if (std::abs(u) <= 0.25 && v >= -0.15 && v <= 0.07) zone = 0;
      if (std::abs(u) <= 0.25 && v >= 0.13 && v <= 0.30) zone = 1;
      if (u >= 0.30 && u <= 0.50 && std::abs(v) <= 0.12) zone = 2;
      if (zone < 0) continue;
      sums[zone] += std::abs(Luminance(shaded.Row(y) + 3 * x) - Luminance(plain.Row(y) + 3 * x));
      ++counts[zone];
    }
  return {sums[0] / counts[0], sums[1] / counts[1], sums[2] / counts[2]};
}

// The lid zone's change with the round regions (an ellipse 0.88 by 0.53
// eye distances around each eye) the eyes had before their regions were
// shaped to them, by photo, eye after eye as below (the other photos'
// faces are smaller).
const std::map<std::string, std::vector<double>> kLidChangeOfRoundRegions = {
    {"sample_portrait", {34.48, 37.00}},
    {"second_portrait", {27.07, 22.61}},
    {"group_large", {44.78, 44.13, 42.31, 45.47, 33.92, 31.12, 34.66, 39.09}},
};

// The shading goes on the lids, the lashes and the eye, and leaves the skin
// below the eye and beyond its outer corner nearly as it was (no dark
// circles, no deeper crow's feet), on the eyes of faces whose eyes are at
// least 40 pixels apart: for nine eyes in ten at least, each of those
// changes at most a fifth of the lids', and every eye keeps at least 70 % of
// the lids' change the round regions gave.
TEST(EyeMaskMeasures, ShadingStaysOnTheLidsAndTheEye) {
  FaceFinder finder(FaceModelFolder());
  std::printf("%-16s %4s %6s %8s %8s %8s %8s %8s %8s\n", "photo", "eye", "D", "lids", "below", "beyond", "below/l",
              "beyond/l", "lids/old");
  int eyes = 0, clean = 0;
  for (const FacePhoto& photo : testing::FacePhotos()) {
    SCOPED_TRACE(photo.name);
    WorkingScale working;
    working.Prepare(photo.picture, ScaleMode::kAuto);
    PixelImage mask, shaded, plain;
    mask.SetSize(photo.picture.Width(), photo.picture.Height());
    BuildMaskForEyes(mask, photo.picture, working, FindEyes(finder, photo.picture), kPupilSlider.start);
    for (const auto& [shade, out] : {std::pair{-150, &shaded}, {0, &plain}}) {
      RenderParameters parameters = ParametersFromSliders(shade, 100, 100);
      parameters.tone_curves = false;
      out->CopyFrom(photo.picture);
      RenderResultAtScale(*out, photo.picture, mask, working, parameters);
    }
    const auto listed = kLidChangeOfRoundRegions.find(photo.name);
    const std::vector<double> old_lid_changes =
        listed == kLidChangeOfRoundRegions.end() ? std::vector<double>{} : listed->second;
    std::size_t index = 0;
    for (const auto& [left, right] : photo.faces)
      for (const auto& [eye, other] : {std::pair{left, right}, {right, left}}) {
        if (std::hypot(other.x - eye.x, other.y - eye.y) < 40) continue;
        const ZoneChanges changes = ChangesAroundEye(shaded, plain, eye, other);
        ASSERT_LT(index, old_lid_changes.size());
        const double old_lids = old_lid_changes[index];
        std::printf("%-16s %4zu %6.1f %8.2f %8.2f %8.2f %8.3f %8.3f %8.3f\n", photo.name.c_str(), index,
                    std::hypot(other.x - eye.x, other.y - eye.y), changes.lids, changes.below, changes.beyond,
                    changes.below / changes.lids, changes.beyond / changes.lids, changes.lids / old_lids);
        EXPECT_GE(changes.lids, 0.7 * old_lids) << "eye " << index;
        ++eyes;
        if (changes.below <= 0.2 * changes.lids && changes.beyond <= 0.2 * changes.lids) ++clean;
        ++index;
      }
    EXPECT_EQ(index, old_lid_changes.size());
  }
  EXPECT_GE(clean, 0.9 * eyes) << clean << " of " << eyes << " eyes";
}

// The pupil slider sizes the regions: smaller to the left, larger to the
// right, and the start position is the size the measures above hold for.
TEST(EyeMaskMeasures, PupilSliderSizesTheRegions) {
  PixelImage mask;
  mask.SetSize(400, 300);
  const std::vector<PlacedEye> eyes = {PlaceEye(150, 150, 100), PlaceEye(250, 150, 100)};
  std::int64_t previous = -1;
  for (const int position : {kPupilSlider.minimum, kPupilSlider.start, 160, kPupilSlider.maximum}) {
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
  BuildEyeRegionMask(mask, {PlaceEye(0, 0, 40), PlaceEye(70, 50, 40), PlaceEye(-500, 10, 40)}, kPupilSlider.start);
  EXPECT_EQ(Weight(mask, 0, 0), 255);
  EXPECT_EQ(Weight(mask, 63, 47), 255);  // the core of an eye just outside reaches in
  EXPECT_EQ(Weight(mask, 45, 47), 0);
  EXPECT_EQ(Weight(mask, 32, 24), 0);
  EXPECT_THROW(BuildEyeRegionMask(mask, {PlacedEye{100, 100, 0}}, kPupilSlider.start), std::invalid_argument);
}

// The region follows the eye's own frame: the line to the face's other eye
// (a pair found or placed by hand alike), or level for an eye alone. In
// eye distances along that line and across it (downwards): full over the
// opening and the upper lid, fading over the lower lashes and the corners,
// nothing on the skin below the eye, beyond the corners or on the brow.
TEST(EyeMaskMeasures, RegionIsShapedInTheEyesFrame) {
  constexpr double kDistance = 100;
  const double pi = std::acos(-1.0);
  const struct {
    const char* name;
    double degrees;  // the eye line's turn, clockwise on screen
    bool pair;       // the face's other eye placed too, kDistance along the line
  } layouts[] = {{"level pair", 0, true}, {"turned pair", 30, true}, {"eye alone", 0, false}};
  const struct {
    double along, across;
    int least, most;
  } places[] = {
      {0, 0, 255, 255},    {0.18, 0, 255, 255}, {-0.18, 0, 255, 255}, {0, -0.13, 255, 255},
      {0, 0.07, 255, 255}, {0.27, 0, 1, 254},   {-0.27, 0, 1, 254},   {0, 0.14, 1, 254},
      {0, -0.2, 1, 254},   {0, 0.21, 0, 0},     {0, 0.3, 0, 0},       {0.33, 0, 0, 0},
      {-0.33, 0, 0, 0},    {0, -0.27, 0, 0},    {0.25, 0.15, 0, 0},   {0.15, -0.15, 1, 254},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const double turn = layout.degrees * pi / 180, along_x = std::cos(turn), along_y = std::sin(turn);
    const double x = 200.25, y = 150.5;
    std::vector<PlacedEye> eyes = {PlaceEye(x, y, kDistance)};
    if (layout.pair) eyes.push_back(PlaceEye(x - kDistance * along_x, y - kDistance * along_y, kDistance));
    PixelImage mask;
    mask.SetSize(400, 300);
    BuildEyeRegionMask(mask, eyes, kPupilSlider.start);
    for (const auto& place : places) {
      const double px = x + kDistance * (place.along * along_x - place.across * along_y);
      const double py = y + kDistance * (place.along * along_y + place.across * along_x);
      const double weight = Weight(mask, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
      EXPECT_GE(weight, place.least) << place.along << ", " << place.across;
      EXPECT_LE(weight, place.most) << place.along << ", " << place.across;
    }
  }
}

// The outline "マスクを表示" draws is the region's edge: weight just inside
// it, none just outside, all the way round an eye on a turned face.
TEST(EyeMaskMeasures, OutlineIsTheRegionsEdge) {
  const std::vector<PlacedEye> eyes = {PlaceEye(200, 150, 100), PlaceEye(113.4, 100, 100)};  // turned 30 degrees
  PixelImage mask;
  mask.SetSize(400, 300);
  BuildEyeRegionMask(mask, eyes, kPupilSlider.start);
  const EyeRegion region = EyeRegionsOf(eyes, kPupilSlider.start, 400, 300)[0];
  for (int degrees = 0; degrees < 360; degrees += 15) {
    const EdgePoint edge = EyeRegionEdgeAt(region, degrees * std::acos(-1.0) / 180);
    const auto at = [&](double share) {
      return Weight(mask, static_cast<std::int32_t>(region.centre_x + share * (edge.x - region.centre_x)),
                    static_cast<std::int32_t>(region.centre_y + share * (edge.y - region.centre_y)));
    };
    EXPECT_GT(at(0.85), 0) << degrees;
    EXPECT_EQ(at(1.1), 0) << degrees;
  }
}

// Eyes pair up only with an eye about their eye distance away and of about
// the same eye distance: otherwise each lies level.
TEST(EyeMaskMeasures, OnlyAnEyeOfTheSameFaceTurnsTheRegion) {
  PixelImage alone, beside;
  alone.SetSize(400, 300);
  beside.SetSize(400, 300);
  BuildEyeRegionMask(alone, {PlaceEye(200, 150, 100)}, kPupilSlider.start);
  for (const std::vector<PlacedEye>& others :
       {std::vector<PlacedEye>{PlaceEye(200, 150, 100), PlaceEye(320, 300, 100)},     // 1.92 eye distances away
        std::vector<PlacedEye>{PlaceEye(200, 150, 100), PlaceEye(150, 87, 40)},       // another face's size
        std::vector<PlacedEye>{PlaceEye(200, 150, 100), PlaceEye(200, 150, 100)}}) {  // the same point
    BuildEyeRegionMask(beside, others, kPupilSlider.start);
    for (std::int32_t y = 100; y < 200; ++y)
      for (std::int32_t x = 150; x < 250; ++x) ASSERT_EQ(Weight(beside, x, y), Weight(alone, x, y)) << x << ", " << y;
  }
}

// The region the pointer must be in to remove an eye is the region drawn:
// the upper lid counts, the skin below the eye does not.
TEST(EyeMaskMeasures, EyeAtFollowsTheRegionsShape) {
  const std::vector<PlacedEye> eyes = {PlaceEye(100, 100, 100), PlaceEye(200, 100, 100)};
  EXPECT_EQ(EyeAt(eyes, 100, 80, kPupilSlider.start), std::optional<std::size_t>(0));
  EXPECT_EQ(EyeAt(eyes, 225, 105, kPupilSlider.start), std::optional<std::size_t>(1));
  EXPECT_FALSE(EyeAt(eyes, 100, 122, kPupilSlider.start).has_value());
  EXPECT_FALSE(EyeAt(eyes, 150, 100, kPupilSlider.start).has_value());
  EXPECT_TRUE(EyeAt(eyes, 100, 122, kPupilSlider.maximum).has_value());  // the slider enlarges it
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
