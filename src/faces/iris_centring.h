#pragma once
// An eye point a network gives lies near the eye, not always on it: on a
// face turned three-quarters away its far eye slides towards the temple, on
// a small face the network's coarse grid places it a few pixels off. The
// iris is a dark spot with the white of the eye on either side along the
// eye line (the lids and lashes above and below are dark too, so they are
// not compared): this finds the spot that stands out most near the point.

#include "core/pixel_image.h"

namespace quorvel {

struct IrisSearch {
  double x, y;          // where to start, pixels of the picture
  double eye_distance;  // of the face, pixels: it sizes the iris and the window
  double roll = 0;      // the eye line's angle in the picture, radians (y down)
};

struct IrisFound {
  double x, y;      // the iris centre found, or the start
  double contrast;  // how much darker it is than the sides (0..255); 0 when none
};

// The spot within kIrisWindow eye distances of the start whose sides along
// the eye line are brighter than it by the most, a spot farther from the
// start counting for less. The start itself when no spot is darker than its
// sides. picture is 24-bit BGR.
inline constexpr double kIrisWindow = 0.25;
IrisFound CentreOnIris(const PixelImage& picture, const IrisSearch& search);

}  // namespace quorvel
