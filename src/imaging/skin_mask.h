#pragma once
// Where the whitening goes: the skin of each face, as a weight 0..255 a
// pixel. A face is known by its two eyes; from them come the face's frame
// (the eye distance D, u across the face and v down it from the eyes'
// midpoint), the head-and-neck region the weight may lie in, the eyes,
// brows and lips cut out of it, and the cheeks and forehead its colours are
// learnt from. Each face has its own colour model, so every skin tone
// works, and nothing outside a face's head and neck ever gets weight, so
// skin-coloured clothes, hair or walls elsewhere keep their colours.
//
// The weight is built once per picture (and when its eyes change) on a copy
// of at most kWorkingScaleThreshold pixels on its longer side, smoothed
// there along the photo's own edges (a guided filter), and enlarged
// bilinearly row by row to the full size when a rendering asks for it.

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"
#include "imaging/eye_regions.h"
#include "imaging/working_scale.h"

namespace quorvel {

// Where the whitening goes: the skin of the faces, or the whole picture.
enum class WhitenArea { kSkin, kAll };

// A face's frame in pixels: the midpoint of its eyes, the unit vector from
// the picture's left eye to its right one (across) and the one down the
// face (across turned a quarter clockwise on the picture), the eye distance
// and both eyes (the same point twice for an eye without a partner).
struct FaceFrame {
  double mid_x = 0, mid_y = 0;
  double across_x = 1, across_y = 0;
  double down_x = 0, down_y = 1;
  double distance = 0;
  double eye_x[2] = {0, 0}, eye_y[2] = {0, 0};
  int eye_count = 2;  // 1: both eye points are the one eye

  // Point (x, y) pixels in eye distances across (u) and down (v).
  double U(double x, double y) const { return ((x - mid_x) * across_x + (y - mid_y) * across_y) / distance; }
  double V(double x, double y) const { return ((x - mid_x) * down_x + (y - mid_y) * down_y) / distance; }
};

// The faces of a list of eyes: each eye paired with its nearest other eye
// when each is the other's nearest and they lie between 0.4 and 2.5 of the
// eye's own eye distance apart (the finder's pairs, or two eyes placed by
// hand on one face); the face's eye distance is then their distance. An eye
// left over is a face of its own, upright, centred on it, its eye distance
// its own.
std::vector<FaceFrame> FaceFramesFromEyes(const std::vector<PlacedEye>& eyes);

// How much point (x, y) pixels lies in the face's head and neck, 0..1: the
// region its skin weight may lie in.
double HeadAndNeckOf(const FaceFrame& face, double x, double y);

// The extent of the face's head and neck region in pixels, with a little to
// spare (left and top included, right and bottom not).
struct PixelBounds {
  double left, top, right, bottom;
};
PixelBounds HeadAndNeckBounds(const FaceFrame& face);

class SkinMask {
 public:
  // Builds the weight of the faces of eyes in a full_width x full_height
  // photo from picture: the photo itself or a reduction of it (its working
  // copy). A picture larger than kWorkingScaleThreshold is first reduced to
  // kWorkingLongerSide. No eyes: an empty mask.
  void Build(const PixelImage& picture, std::int32_t full_width, std::int32_t full_height,
             const std::vector<PlacedEye>& eyes);

  // The same for the photo original as prepared in working: from its
  // working copy when that is reduced, else from original itself (which
  // may then be empty when working is reduced).
  void Build(const WorkingScale& working, const PixelImage& original, const std::vector<PlacedEye>& eyes);

  // No face: the whitening goes over the whole picture.
  bool Empty() const { return faces_ == 0; }
  std::int32_t FullWidth() const { return full_width_; }
  std::int32_t FullHeight() const { return full_height_; }

  // Full-size row y of the weight at out (full width bytes, one a pixel);
  // false, and nothing written, when the whole row has no weight.
  bool Row(std::int32_t y, std::uint8_t* out) const;

  // The weight (0..1) at point (x, y) of the full-size picture, in pixels
  // from its top left corner (a pixel's centre at + 0.5), bilinear on the
  // grid it was built on; 0 for an empty mask.
  double WeightAt(double x, double y) const;

  // The weight as a grey picture of the full size (three equal channels),
  // for looking at it.
  void WritePicture(PixelImage& grey) const;

 private:
  std::int32_t full_width_ = 0, full_height_ = 0;
  std::int32_t faces_ = 0;
  std::int32_t width_ = 0, height_ = 0;  // the size the weight is built at
  std::vector<std::uint8_t> weight_;     // width_ x height_, one a pixel
  // Per built row, the columns outside which it has no weight.
  std::vector<std::int32_t> row_first_, row_end_;
  std::vector<GridPlace> columns_;  // where each full-size column lies on the built grid
};

}  // namespace quorvel
