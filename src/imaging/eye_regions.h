#pragma once
// The mask made from known eye points: a soft region around each eye, sized
// from its face's eye distance. The dark-spot mask (BuildEyeMask) marks
// every small dark spot of the picture, clothes and background included;
// once the eyes are known, the shading can be put on them alone.
//
// Eye points are kept in hundredths of a pixel, so that the window can
// write them on a command line and quorvel-cli reads back the same numbers.
// Picture coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imaging/working_scale.h"

namespace quorvel {

// Where the check box's mask comes from: the eyes of the faces found (or
// placed by hand), or the dark spots of the picture.
enum class EyeMode { kFind, kSpots };

struct PlacedEye {
  std::int32_t x = 0;             // centre, 1/100 pixel
  std::int32_t y = 0;
  std::int32_t eye_distance = 0;  // the distance between the face's two eyes, 1/100 pixel
};

// An eye at (x, y) pixels of a face whose eyes are eye_distance pixels apart.
PlacedEye PlaceEye(double x, double y, double eye_distance);

// The region around an eye reaches, at the pupil slider's start position,
// kEyeRegionReach eye distances sideways and kEyeRegionHeight of that up and
// down; inside kEyeRegionCore of that reach it has full weight. Sideways the
// core covers the eye from corner to corner, up and down the lids and lashes
// but not the brows, and the region stays within half an eye distance.
inline constexpr double kEyeRegionReach = 0.44;
inline constexpr double kEyeRegionCore = 0.24 / 0.44;
inline constexpr double kEyeRegionHeight = 0.6;

// How much larger than at the start position the regions are at the pupil
// slider's position: 1 at the start, half at the left end, about twice at
// the right end.
double EyeRegionSizeFactor(int pupil_position);

// Writes mask (which must already have the picture's size) as the eye
// regions: for each eye, full weight over an ellipse around it, falling
// smoothly (a smoothstep of the elliptic distance) to zero at the region's
// edge; where regions overlap the larger weight holds; zero elsewhere.
// Throws std::invalid_argument for an eye distance that is not positive.
void BuildEyeRegionMask(PixelImage& mask, const std::vector<PlacedEye>& eyes, int pupil_position);

// The mask the retouching uses with the check box checked: the eye regions
// when any eyes are known, the dark-spot mask (at the working scale) when
// none are.
void BuildMaskForEyes(PixelImage& mask, const PixelImage& original, WorkingScale& working,
                      const std::vector<PlacedEye>& eyes, int pupil_position);

// One eye's region in pixels: centre, half-axes of its edge, and the
// rows and columns it touches.
struct EyeRegion {
  double centre_x, centre_y;
  double reach_x, reach_y;
  std::int32_t first_row, end_row, first_column, end_column;
};

// BuildMaskForEyes a band of rows at a time, for a picture at the working
// scale (working.Reduced()) that is never held whole: the same bytes.
class MaskRowsForEyes {
 public:
  // Builds the working-size dark-spot mask when eyes is empty.
  MaskRowsForEyes(WorkingScale& working, const std::vector<PlacedEye>& eyes, int pupil_position);
  // Writes rows first .. end - 1 of the mask at out, 3 x full width bytes a row.
  void Rows(std::int32_t first, std::int32_t end, std::uint8_t* out) const;

 private:
  const WorkingScale& working_;
  std::vector<EyeRegion> regions_;  // none: the dark-spot mask
};

// The eye distance an eye placed by hand gets: that of the eyes already
// there (the lower median), or, with none, a tenth of the picture's longer
// side (an eye distance of a head-and-shoulders portrait).
std::int32_t EyeDistanceForNewEye(const std::vector<PlacedEye>& eyes, std::int32_t width, std::int32_t height);

// The index of the eye whose region (at the pupil position) holds the point
// (x, y) pixels, the nearest when several do; none when none does.
std::optional<std::size_t> EyeAt(const std::vector<PlacedEye>& eyes, double x, double y, int pupil_position);

// The command-line form of an eye, "X,Y,D" in pixels with two decimals, and
// back. ParseEyeText takes "X,Y" or "X,Y,D"; a missing D is 0 (the caller
// sizes the eye); none for anything else, a negative D included.
std::string EyeText(const PlacedEye& eye);
std::optional<PlacedEye> ParseEyeText(const std::string& text);

// Eyes given without an eye distance get one: that of the given ones
// (EyeDistanceForNewEye), so that "--eye A --eye B" sizes both as the
// window sizes two eyes placed by hand on a picture without faces.
void SizeUnsizedEyes(std::vector<PlacedEye>& eyes, std::int32_t width, std::int32_t height);

}  // namespace quorvel
