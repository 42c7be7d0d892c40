#pragma once
// The pictures the face tests run on: photos with faces whose eyes are known
// (the labels in tests/data/faces/eyes.tsv), pictures composed from them
// (groups, turned copies, copies cut by the frame, a crowd) and pictures
// without people.

#include <string>
#include <vector>

#include "core/pixel_image.h"

namespace quorvel::testing {

struct EyePoint {
  double x, y;
};

// A face seen from the side: its one visible eye, and the eye distance the
// face would have seen from the front.
struct ProfileEye {
  EyePoint eye;
  double eye_distance;
};

struct FacePhoto {
  std::string name;
  PixelImage picture;
  // Each face's two eyes, the picture's left one first, in pixels.
  std::vector<std::pair<EyePoint, EyePoint>> faces;
  std::vector<ProfileEye> profiles;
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
// The group with a fifth face, a small one at the bottom right.
FacePhoto GroupOfFivePhoto(double zoom);

// Every labelled photo (the portraits and the profile), the group of five,
// the sample portrait turned by +-45, +-90, +-120 and 180 degrees (and
// smaller by 90), the second by 30 and 90,
// close-ups the frame cuts (the sample upright and turned by 45 degrees,
// the second turned by -45), the profile mirrored in a wider picture, both portraits' heads turned away by 35 degrees
// (warped as a cylinder: a far eye nearer the head's edge, as on a three-quarter view) and a crowd of faces whose eyes
// are 10 to 15 pixels apart.
std::vector<FacePhoto> LabelledPhotos();

// Photos for the skin's colour model: the two portraits in darker skin
// tones (their colours mapped to deeper browns), the group in warm light,
// in mixed light (cool on the left, warm on the right) and with patches of
// skin colour beside the faces and below them (clothes of skin colour).
std::vector<FacePhoto> SkinTonePhotos();

// Noise, stripes, a gradient and a flag, 640 x 480.
std::vector<PlainPicture> PicturesWithoutPeople();
// Those and photos without people: a cat, a cup of coffee, a rocket, a
// landscape.
std::vector<PlainPicture> PhotosWithoutPeople();

std::string SamplePortraitPath();
std::string SecondPortraitPath();

}  // namespace quorvel::testing
