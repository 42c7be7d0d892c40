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
  std::int32_t x = 0;  // centre, 1/100 pixel
  std::int32_t y = 0;
  std::int32_t eye_distance = 0;  // the distance between the face's two eyes, 1/100 pixel
};

// An eye at (x, y) pixels of a face whose eyes are eye_distance pixels apart.
PlacedEye PlaceEye(double x, double y, double eye_distance);

// The region around an eye is shaped to the eye itself, in the eye's own
// frame: along the line through the face's two eyes and across it. At the
// pupil slider's start position, in eye distances from the eye's centre, it
// has full weight over the opening from corner to corner (kEyeCoreHalfWidth
// either way along the line), the upper lid up to its crease (kEyeCoreAbove)
// and the lower lashes (kEyeCoreBelow), and fades smoothly to nothing by
// kEyeEdgeHalfWidth, kEyeEdgeAbove and kEyeEdgeBelow: the skin below the
// lower lashes and beyond the corners, where shading reads as dark circles
// and deeper crow's feet, keeps none, and nor do the brows. The core reaches
// a little past the lower lashes (at about 0.06) so that an eye point found
// a few hundredths of an eye distance high still shades the whole lash line.
inline constexpr double kEyeCoreHalfWidth = 0.20;
inline constexpr double kEyeEdgeHalfWidth = 0.31;
inline constexpr double kEyeCoreAbove = 0.14;
inline constexpr double kEyeEdgeAbove = 0.25;
inline constexpr double kEyeCoreBelow = 0.08;
inline constexpr double kEyeEdgeBelow = 0.19;

// How much larger than at the start position the regions are at the pupil
// slider's position: 1 at the start, half at the left end, about twice at
// the right end.
double EyeRegionSizeFactor(int pupil_position);

// Writes mask (which must already have the picture's size) as the eye
// regions: for each eye, full weight over its core, falling smoothly (a
// smoothstep from the core's edge to the region's, along each line from the
// centre) to zero at the region's edge; where regions overlap the larger
// weight holds; zero elsewhere. Core and edge are each four quarter
// ellipses, of the half-widths and heights above. An eye's line is the
// one to its face's other eye: the eye placed about its eye distance away,
// of about the same eye distance; an eye without one lies level.
// Throws std::invalid_argument for an eye distance that is not positive.
void BuildEyeRegionMask(PixelImage& mask, const std::vector<PlacedEye>& eyes, int pupil_position);

// The mask the retouching uses with the check box checked: the eye regions
// when any eyes are known, the dark-spot mask (at the working scale) when
// none are.
void BuildMaskForEyes(PixelImage& mask, const PixelImage& original, WorkingScale& working,
                      const std::vector<PlacedEye>& eyes, int pupil_position);

// One eye's region in pixels: centre, the direction of its eye line (a
// unit vector, rightwards on the picture; across it, downwards, is
// (-along_y, along_x)), its size (the eye distance at the pupil position),
// and the rows and columns it touches.
struct EyeRegion {
  double centre_x, centre_y;
  double along_x, along_y;
  double size;
  std::int32_t first_row, end_row, first_column, end_column;
};

// The regions of eyes at the pupil position, cut to a width x height picture.
// Throws std::invalid_argument for an eye distance that is not positive.
std::vector<EyeRegion> EyeRegionsOf(const std::vector<PlacedEye>& eyes, int pupil_position, std::int32_t width,
                                    std::int32_t height);

// The point of the region's edge in the direction at angle radians from its
// eye line (0 along it, pi/2 downwards across it), in pixels: the outline
// "マスクを表示" draws.
struct EdgePoint {
  double x, y;
};
EdgePoint EyeRegionEdgeAt(const EyeRegion& region, double angle);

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
