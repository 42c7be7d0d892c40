// What 美肌 is for, measured on photos whose eyes are known, at 100 against
// 0 (all else at the start positions). The photos are smooth, so each face
// is given blemishes first (spots of 0.02 eye distances, in the middle
// band) and the whole photo a grain of one pixel (the finest band). Per
// photo: the share of the change on the faces and necks; on the cheeks the
// middle band's (difference of Gaussians of 0.015 and 0.06 eye distances)
// and the finest band's (the luminance less its Gaussian of one pixel)
// standard deviations against before, the most and least over the faces;
// the most, over the faces, of the lips' or irises' mean change against
// the cheeks'.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <random>

#include "face_measures.h"
#include "face_pictures.h"
#include "faces/face_finder.h"
#include "imaging/eye_regions.h"
#include "imaging/render_result.h"
#include "imaging/skin_mask.h"
#include "imaging/skin_smoothing.h"
#include "imaging/working_scale.h"

namespace quorvel {
namespace {

using testing::At;
using testing::Change;
using testing::CheekChange;
using testing::FacePhoto;
using testing::FeatureChange;
using testing::InFaceOrNeck;
using testing::KnownFace;

std::uint8_t Clamped(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// Reddish spots, darker by up to 25 levels, at random on each face's cheeks,
// forehead and chin, and a grain of 4 levels on every pixel.
void AddBlemishesAndGrain(PixelImage& picture, const std::vector<KnownFace>& faces) {
  std::mt19937 random(28);
  std::uniform_real_distribution<double> across(-0.75, 0.75), down(-0.6, 1.4), grain(-4, 4);
  for (const KnownFace& face : faces) {
    const double sigma = 0.02 * face.frame.distance;
    for (int spot = 0; spot < 30; ++spot) {
      const double u = across(random), v = down(random);
      if (std::abs(v) < 0.2 || (v > 0.95 && std::abs(u) < 0.35)) continue;  // not on the eyes or the lips
      const testing::EyePoint centre = At(face.frame, u, v);
      const auto reach = static_cast<std::int32_t>(std::ceil(3 * sigma));
      for (std::int32_t y = std::max(0, static_cast<std::int32_t>(centre.y) - reach);
           y <= std::min(picture.Height() - 1, static_cast<std::int32_t>(centre.y) + reach); ++y)
        for (std::int32_t x = std::max(0, static_cast<std::int32_t>(centre.x) - reach);
             x <= std::min(picture.Width() - 1, static_cast<std::int32_t>(centre.x) + reach); ++x) {
          const double dx = x + 0.5 - centre.x, dy = y + 0.5 - centre.y;
          const double depth = 25 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
          std::uint8_t* p = picture.Row(y) + 3 * x;
          p[0] = Clamped(p[0] - 0.8 * depth), p[1] = Clamped(p[1] - depth), p[2] = Clamped(p[2] - 0.4 * depth);
        }
    }
  }
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const double g = grain(random);
      std::uint8_t* p = picture.Row(y) + 3 * x;
      for (int c = 0; c < 3; ++c) p[c] = Clamped(p[c] + g);
    }
}

// A photo retouched at the start positions, with its skin and the
// smoothing's change ready.
struct Retouch {
  WorkingScale working;
  PixelImage mask;
  SkinMask skin;
  SkinSmoothing smoothing;

  explicit Retouch(const PixelImage& picture, const std::vector<PlacedEye>& eyes) {
    working.Prepare(picture, ScaleMode::kAuto);
    mask.SetSize(picture.Width(), picture.Height());
    BuildMaskForEyes(mask, picture, working, eyes, kPupilSlider.start);
    skin.Build(working, picture, eyes);
    const WorkingSize size = DetailSizeFor(picture.Width(), picture.Height());
    PixelImage detail;
    if (size.width != picture.Width()) {
      detail.SetSize(size.width, size.height);
      ReduceByArea(detail, picture);
    }
    smoothing.Build(detail.Empty() ? picture : detail, picture.Width(), picture.Height(), eyes, skin);
  }

  PixelImage Render(const PixelImage& picture, int strength) {
    PixelImage result;
    RenderResultAtScale(result, picture, mask, working,
                        ParametersFromSliders(kShadeSlider.start, kWhitenSlider.start, kContrastSlider.start), &skin);
    smoothing.SmoothRows(0, result.Height(), strength, skin, result.Data());
    return result;
  }
};

// The luminance of a square of picture around a face, as doubles.
struct Plane {
  std::int32_t left, top, size;
  std::vector<double> values;
  double& At(std::int32_t x, std::int32_t y) { return values[static_cast<std::size_t>(y - top) * size + (x - left)]; }
};

Plane Luminance(const PixelImage& picture, std::int32_t left, std::int32_t top, std::int32_t size) {
  Plane plane{left, top, size, std::vector<double>(static_cast<std::size_t>(size) * size, 0.0)};
  for (std::int32_t y = top; y < top + size; ++y)
    for (std::int32_t x = left; x < left + size; ++x) {
      const std::int32_t cx = std::clamp(x, 0, picture.Width() - 1), cy = std::clamp(y, 0, picture.Height() - 1);
      const std::uint8_t* p = picture.Row(cy) + 3 * cx;
      plane.At(x, y) = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    }
  return plane;
}

Plane Gaussian(const Plane& in, double sigma) {
  const auto radius = static_cast<std::int32_t>(std::ceil(3 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (std::int32_t i = -radius; i <= radius; ++i)
    total += kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
  Plane across = in, out = in;
  const std::int32_t n = in.size;
  for (std::int32_t y = 0; y < n; ++y)
    for (std::int32_t x = 0; x < n; ++x) {
      double sum = 0;
      for (std::int32_t i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] * in.values[static_cast<std::size_t>(y) * n + std::clamp(x + i, 0, n - 1)];
      across.values[static_cast<std::size_t>(y) * n + x] = sum / total;
    }
  for (std::int32_t y = 0; y < n; ++y)
    for (std::int32_t x = 0; x < n; ++x) {
      double sum = 0;
      for (std::int32_t i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] * across.values[static_cast<std::size_t>(std::clamp(y + i, 0, n - 1)) * n + x];
      out.values[static_cast<std::size_t>(y) * n + x] = sum / total;
    }
  return out;
}

// The standard deviations on both cheeks' discs of the middle band and of
// the finest band of picture's luminance.
struct CheekBands {
  double middle, finest;
};

CheekBands CheekBandsOf(const PixelImage& picture, const FaceFrame& frame) {
  const double d = frame.distance;
  const auto size = static_cast<std::int32_t>(std::ceil(1.7 * d + 6 * 0.06 * d));
  const testing::EyePoint centre = At(frame, 0, 0.55);
  const Plane plane = Luminance(picture, static_cast<std::int32_t>(centre.x) - size / 2,
                                static_cast<std::int32_t>(centre.y) - size / 2, size);
  const Plane fine = Gaussian(plane, 0.015 * d), coarse = Gaussian(plane, 0.06 * d), pixel = Gaussian(plane, 1);
  double sums[2] = {0, 0}, squares[2] = {0, 0};
  int count = 0;
  for (const double u : {-0.55, 0.55}) {
    const testing::EyePoint cheek = At(frame, u, 0.55);
    for (std::int32_t y = plane.top; y < plane.top + size; ++y)
      for (std::int32_t x = plane.left; x < plane.left + size; ++x) {
        if (std::hypot(x + 0.5 - cheek.x, y + 0.5 - cheek.y) > 0.15 * d) continue;
        const std::size_t i = static_cast<std::size_t>(y - plane.top) * size + (x - plane.left);
        const double bands[2] = {fine.values[i] - coarse.values[i], plane.values[i] - pixel.values[i]};
        for (int b = 0; b < 2; ++b) sums[b] += bands[b], squares[b] += bands[b] * bands[b];
        ++count;
      }
  }
  const auto deviation = [&](int b) { return std::sqrt(squares[b] / count - (sums[b] / count) * (sums[b] / count)); };
  return {deviation(0), deviation(1)};
}

struct PhotoMeasures {
  double share = 0;                       // of the change, on the faces and necks
  std::int64_t changed_without_skin = 0;  // pixels of skin weight 0 that changed
  double middle = 0, features = 0;        // the worst face's ratios
  std::optional<double> finest;           // none: no face of 60 pixels or more
};

PhotoMeasures Measure(const PixelImage& picture, const std::vector<KnownFace>& faces,
                      const std::vector<PlacedEye>& eyes) {
  Retouch retouch(picture, eyes);
  const PixelImage before = retouch.Render(picture, 0), after = retouch.Render(picture, 100);
  PhotoMeasures measures;
  double on = 0, all = 0;
  std::vector<std::uint8_t> weights(static_cast<std::size_t>(picture.Width()));
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    const bool has_skin = retouch.skin.Row(y, weights.data());
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      const double change = Change(before, after, x, y);
      all += change;
      if (change > 0 && InFaceOrNeck(faces, x + 0.5, y + 0.5)) on += change;
      if (change > 0 && (!has_skin || weights[x] == 0)) ++measures.changed_without_skin;
    }
  }
  measures.share = all > 0 ? on / all : 0;
  for (const KnownFace& face : faces) {
    if (face.frame.distance < 20) continue;
    const CheekBands was = CheekBandsOf(before, face.frame), is = CheekBandsOf(after, face.frame);
    measures.middle = std::max(measures.middle, is.middle / was.middle);
    if (face.frame.distance >= 60) measures.finest = std::min(measures.finest.value_or(1e9), is.finest / was.finest);
    measures.features =
        std::max(measures.features, FeatureChange(before, after, face) / CheekChange(before, after, face.frame));
  }
  return measures;
}

TEST(SkinSmoothingMeasures, OnEveryPhotoWithFaces) {
  FaceFinder finder(FaceModelFolder());
  std::vector<FacePhoto> photos = testing::FacePhotos();
  for (FacePhoto& photo : testing::SkinTonePhotos()) photos.push_back(std::move(photo));
  std::printf("%-20s %7s %9s %7s %7s %9s\n", "photo", "share", "no skin", "middle", "finest", "features");
  for (FacePhoto& photo : photos) {
    SCOPED_TRACE(photo.name);
    const std::vector<KnownFace> faces = testing::KnownFaces(photo, testing::FindFaces(finder, photo.picture));
    AddBlemishesAndGrain(photo.picture, faces);
    const std::vector<PlacedEye> eyes = FindEyes(finder, photo.picture);
    ASSERT_EQ(eyes.size(), 2 * faces.size());
    const PhotoMeasures measures = Measure(photo.picture, faces, eyes);
    const std::string finest = measures.finest ? std::to_string(*measures.finest).substr(0, 5) : "-";
    std::printf("%-20s %7.3f %9lld %7.3f %7s %9.3f\n", photo.name.c_str(), measures.share,
                static_cast<long long>(measures.changed_without_skin), measures.middle, finest.c_str(),
                measures.features);
    EXPECT_GE(measures.share, 0.9);
    EXPECT_EQ(measures.changed_without_skin, 0);
    EXPECT_LE(measures.middle, 0.5);
    if (measures.finest) {
      EXPECT_GE(*measures.finest, 0.6);
    }
    EXPECT_LE(measures.features, 1.0 / 3);
  }
}

// The same look at any resolution: the second portrait, blemished, and the
// same photo three times as large (each pixel a 3 x 3 block) change alike
// at 100: the large one's change, reduced, differs from the small one's by
// little against the change itself.
TEST(SkinSmoothingMeasures, TheSameLookAtThreeTimesTheSize) {
  FaceFinder finder(FaceModelFolder());
  FacePhoto small = std::move(testing::FacePhotos().at(1));
  ASSERT_EQ(small.name, "second_portrait");
  AddBlemishesAndGrain(small.picture, testing::KnownFaces(small, testing::FindFaces(finder, small.picture)));
  constexpr std::int32_t kTimes = 3;
  PixelImage large;
  large.SetSize(kTimes * small.picture.Width(), kTimes * small.picture.Height());
  for (std::int32_t y = 0; y < large.Height(); ++y)
    for (std::int32_t x = 0; x < large.Width(); ++x)
      std::copy_n(small.picture.Row(y / kTimes) + 3 * (x / kTimes), 3, large.Row(y) + 3 * x);
  const std::vector<PlacedEye> eyes = FindEyes(finder, small.picture);
  ASSERT_EQ(eyes.size(), 2u);
  std::vector<PlacedEye> large_eyes;
  for (const PlacedEye& eye : eyes)
    large_eyes.push_back(PlaceEye(kTimes * eye.x / 100.0, kTimes * eye.y / 100.0, kTimes * eye.eye_distance / 100.0));
  Retouch small_retouch(small.picture, eyes), large_retouch(large, large_eyes);
  const PixelImage small_before = small_retouch.Render(small.picture, 0);
  const PixelImage small_after = small_retouch.Render(small.picture, 100);
  const PixelImage large_before = large_retouch.Render(large, 0), large_after = large_retouch.Render(large, 100);
  double difference = 0, change = 0;
  for (std::int32_t y = 0; y < small.picture.Height(); ++y)
    for (std::int32_t x = 0; x < small.picture.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        double large_change = 0;
        for (std::int32_t dy = 0; dy < kTimes; ++dy)
          for (std::int32_t dx = 0; dx < kTimes; ++dx) {
            const std::size_t i = static_cast<std::size_t>(3 * (kTimes * x + dx) + c);
            large_change += large_after.Row(kTimes * y + dy)[i] - large_before.Row(kTimes * y + dy)[i];
          }
        large_change /= kTimes * kTimes;
        const double small_change = small_after.Row(y)[3 * x + c] - small_before.Row(y)[3 * x + c];
        difference += std::abs(large_change - small_change);
        change += std::abs(small_change);
      }
  std::printf("the change at 3 times the size, reduced, differs from the change by %.3f of it\n", difference / change);
  EXPECT_GT(change, 0);
  EXPECT_LE(difference / change, 0.2);
}

}  // namespace
}  // namespace quorvel
