#pragma once
// Measures of a retouch on photos whose eyes are known, in each face's
// frame (D its eye distance, u across the face and v down it from the
// eyes' midpoint, in eye distances).

#include <vector>

#include "face_pictures.h"
#include "faces/face_finder.h"
#include "imaging/skin_mask.h"

namespace quorvel::testing {

// A face as read off the photo: its frame from the known eyes, and its
// mouth as the finder placed it.
struct KnownFace {
  FaceFrame frame;
  EyePoint mouth;
};

std::vector<KnownFace> KnownFaces(const FacePhoto& photo, const std::vector<FoundFace>& found);

// The faces and necks: the ellipse |u| <= 1.1, |v - 0.45| <= 1.6 and the
// box |u| <= 0.7, 1.5 <= v <= 2.6, in eye distances.
bool InFaceOrNeck(const std::vector<KnownFace>& faces, double x, double y);

// The change of a pixel: the sum of its channels' differences.
double Change(const PixelImage& a, const PixelImage& b, std::int32_t x, std::int32_t y);

// The mean change over the pixels whose centres lie in the ellipse of
// half-axes (a, b) pixels around (cx, cy), a along the face's across.
double MeanChange(const PixelImage& a, const PixelImage& b, const FaceFrame& frame, double cx, double cy,
                  double half_across, double half_down);

// A point of the face at (u, v) eye distances, in pixels.
EyePoint At(const FaceFrame& frame, double u, double v);

// Both cheeks' discs of radius 0.15 at u = -+0.55, v = 0.55.
double CheekChange(const PixelImage& a, const PixelImage& b, const FaceFrame& frame);

// The larger of the lips' (an ellipse of 0.25 x 0.07 eye distances around
// the mouth) and the irises' (discs of 0.08 around the eyes) mean change.
double FeatureChange(const PixelImage& a, const PixelImage& b, const KnownFace& face);

// The finder's faces on picture, with the overview it is given in the program.
std::vector<FoundFace> FindFaces(FaceFinder& finder, const PixelImage& picture);

}  // namespace quorvel::testing
