#pragma once
// The pictures the face tests run on: photos with faces whose eyes are known
// (the sample portrait, a second portrait, group pictures composed from
// both) and pictures without people.

#include <string>
#include <vector>

#include "core/pixel_image.h"

namespace quorvel::testing {

struct EyePoint {
  double x, y;
};

struct FacePhoto {
  std::string name;
  PixelImage picture;
  // Each face's two eyes, the picture's left one first, in pixels.
  std::vector<std::pair<EyePoint, EyePoint>> faces;
};

struct PlainPicture {
  std::string name;
  PixelImage picture;
};

// The sample portrait, the second portrait, a 1200 x 700 group of four
// faces (two sizes of each portrait, one mirrored, one tilted by 20
// degrees) and the same group at 2400 x 1400.
std::vector<FacePhoto> FacePhotos();

// The group alone, its 1200 x 700 canvas zoomed (5.35: 24 megapixels).
FacePhoto GroupPhoto(double zoom);

// Photos for the skin's colour model: the two portraits in darker skin
// tones (their colours mapped to deeper browns), the group in warm light,
// in mixed light (cool on the left, warm on the right) and with patches of
// skin colour beside the faces and below them (clothes of skin colour).
std::vector<FacePhoto> SkinTonePhotos();

// Noise, stripes, a gradient and a flag, 640 x 480.
std::vector<PlainPicture> PicturesWithoutPeople();

std::string SamplePortraitPath();
std::string SecondPortraitPath();

}  // namespace quorvel::testing
