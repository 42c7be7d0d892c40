#pragma once
// An eye point a network gives lies near the eye, not always on it: on a
// face turned three-quarters away its far eye slides towards the temple, on
// a small face the network's coarse grid places it a few pixels off. The
// iris and pupil are the darkest compact spot of the eye (the small-dark-spot
// idea of the dark-spot mask, used in a small window): this finds that spot
// near the point.

#include "core/pixel_image.h"

namespace quorvel {

struct IrisSearch {
  double x, y;           // where to start, pixels of the picture
  double eye_distance;   // of the face, pixels: it sizes the iris and the window
};

struct IrisFound {
  double x, y;       // the centre of the darkest compact spot, or the start
  double contrast;   // how much darker the spot is than the ring around it (0..255); 0 when none
};

// The spot within kIrisWindow eye distances of the start, an iris-sized
// square darker than the ring around it by the most, a spot farther from
// the start counting for less. The start itself when no spot is darker than
// its ring. picture is 24-bit.
inline constexpr double kIrisWindow = 0.3;
IrisFound CentreOnIris(const PixelImage& picture, const IrisSearch& search);

}  // namespace quorvel
