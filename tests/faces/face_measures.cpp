// Measures of a retouch on photos whose eyes are known.

#include "face_measures.h"

#include <algorithm>
#include <cmath>

#include "imaging/working_scale.h"

namespace quorvel::testing {

std::vector<KnownFace> KnownFaces(const FacePhoto& photo, const std::vector<FoundFace>& found) {
  std::vector<KnownFace> faces;
  for (const auto& [left, right] : photo.faces) {
    const double eye_distance = std::hypot(right.x - left.x, right.y - left.y);
    const std::vector<FaceFrame> frames =
        FaceFramesFromEyes({PlaceEye(left.x, left.y, eye_distance), PlaceEye(right.x, right.y, eye_distance)});
    KnownFace face{frames.at(0), {0, 0}};
    double nearest = 1e300;
    for (const FoundFace& other : found) {
      const double mid_x = static_cast<double>(other.left_eye_x + other.right_eye_x) / 2.0;
      const double mid_y = static_cast<double>(other.left_eye_y + other.right_eye_y) / 2.0;
      const double distance = std::hypot(mid_x - face.frame.mid_x, mid_y - face.frame.mid_y);
      if (distance < nearest)
        nearest = distance, face.mouth = {static_cast<double>(other.mouth_x), static_cast<double>(other.mouth_y)};
    }
    faces.push_back(face);
  }
  return faces;
}

// The faces and necks: the ellipse |u| <= 1.1, |v - 0.45| <= 1.6 and the
// box |u| <= 0.7, 1.5 <= v <= 2.6, in eye distances.
bool InFaceOrNeck(const std::vector<KnownFace>& faces, double x, double y) {
  for (const KnownFace& face : faces) {
    const double u = face.frame.U(x, y), v = face.frame.V(x, y);
    if ((u / 1.1) * (u / 1.1) + ((v - 0.45) / 1.6) * ((v - 0.45) / 1.6) <= 1) return true;
    if (std::abs(u) <= 0.7 && v >= 1.5 && v <= 2.6) return true;
  }
  return false;
}

// The change of a pixel: the sum of its channels' differences.
double Change(const PixelImage& a, const PixelImage& b, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = a.Row(y) + 3 * x;
  const std::uint8_t* q = b.Row(y) + 3 * x;
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// The mean change over the pixels whose centres lie in the ellipse of
// half-axes (a, b) pixels around (cx, cy), a along the face's across.
double MeanChange(const PixelImage& a, const PixelImage& b, const FaceFrame& frame, double cx, double cy,
                  double half_across, double half_down) {
  double sum = 0;
  int count = 0;
  const double reach = std::max(half_across, half_down);
  for (auto y = static_cast<std::int32_t>(std::max(0.0, cy - reach)); y <= std::min(cy + reach, a.Height() - 1.0); ++y)
    for (auto x = static_cast<std::int32_t>(std::max(0.0, cx - reach)); x <= std::min(cx + reach, a.Width() - 1.0);
         ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double across = (dx * frame.across_x + dy * frame.across_y) / half_across;
      const double down = (dx * frame.down_x + dy * frame.down_y) / half_down;
      if (across * across + down * down > 1) continue;
      sum += Change(a, b, x, y);
      ++count;
    }
  return count > 0 ? sum / count : 0;
}

// A point of the face at (u, v) eye distances, in pixels.
EyePoint At(const FaceFrame& frame, double u, double v) {
  return {frame.mid_x + frame.distance * (u * frame.across_x + v * frame.down_x),
          frame.mid_y + frame.distance * (u * frame.across_y + v * frame.down_y)};
}

// Both cheeks' discs of radius 0.15 at u = -+0.55, v = 0.55.
double CheekChange(const PixelImage& a, const PixelImage& b, const FaceFrame& frame) {
  double sum = 0;
  for (const double u : {-0.55, 0.55}) {
    const EyePoint cheek = At(frame, u, 0.55);
    sum += MeanChange(a, b, frame, cheek.x, cheek.y, 0.15 * frame.distance, 0.15 * frame.distance);
  }
  return sum / 2;
}

// The larger of the lips' (an ellipse of 0.25 x 0.07 eye distances around
// the mouth) and the irises' (discs of 0.08 around the eyes) mean change.
double FeatureChange(const PixelImage& a, const PixelImage& b, const KnownFace& face) {
  const FaceFrame& frame = face.frame;
  double most = MeanChange(a, b, frame, face.mouth.x, face.mouth.y, 0.25 * frame.distance, 0.07 * frame.distance);
  for (int e = 0; e < 2; ++e)
    most = std::max(
        most, MeanChange(a, b, frame, frame.eye_x[e], frame.eye_y[e], 0.08 * frame.distance, 0.08 * frame.distance));
  return most;
}

std::vector<FoundFace> FindFaces(FaceFinder& finder, const PixelImage& picture) {
  PixelImage overview;
  if (std::max(picture.Width(), picture.Height()) <= kOverviewLongerSide) return finder.Find(picture, picture);
  MakeOverview(overview, picture);
  return finder.Find(picture, overview);
}

}  // namespace quorvel::testing
