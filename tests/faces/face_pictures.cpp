#include "face_pictures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

#include "formats/picture_files.h"

namespace quorvel::testing {

namespace {

// The eyes of the two portraits, read off the pictures by eye.
constexpr EyePoint kSampleLeftEye{204.1, 103.5}, kSampleRightEye{247.2, 104.5};
constexpr EyePoint kSecondLeftEye{223.7, 176.3}, kSecondRightEye{306.1, 175.0};

PixelImage Load(const std::string& path) {
  PixelImage picture;
  LoadPictureFile(picture, path);
  picture.ConvertTo24Bits();
  return picture;
}

cv::Mat MatOver(PixelImage& picture) {
  return cv::Mat(picture.Height(), picture.Width(), CV_8UC3, picture.Data(), static_cast<std::size_t>(picture.Stride()));
}

// A portrait scaled to size pixels, mirrored or not, turned by degrees
// (counter-clockwise on screen) and centred at (x, y) of the canvas.
struct Placement {
  const PixelImage* portrait;
  EyePoint left_eye, right_eye;
  double size, degrees;
  bool mirrored;
  double x, y;
};

void Place(PixelImage& canvas, FacePhoto& photo, const Placement& place) {
  const double scale = place.size / place.portrait->Width();
  const double turn = place.degrees * std::acos(-1.0) / 180.0;
  const double flip = place.mirrored ? -1.0 : 1.0;
  const double half_w = place.portrait->Width() / 2.0, half_h = place.portrait->Height() / 2.0;
  // dst = R * S * F * (src - centre) + (x, y), with y down: a turn
  // counter-clockwise on screen is (cos, sin; -sin, cos).
  const double a = scale * std::cos(turn) * flip, b = scale * std::sin(turn);
  const double c = -scale * std::sin(turn) * flip, d = scale * std::cos(turn);
  const auto map = [&](EyePoint p) {
    const double u = p.x - half_w, v = p.y - half_h;
    return EyePoint{a * u + b * v + place.x, c * u + d * v + place.y};
  };
  // Pixel centres: OpenCV maps pixel centre (i, j) to the point (i, j).
  const EyePoint origin = map({0.5, 0.5});
  cv::Mat matrix = (cv::Mat_<double>(2, 3) << a, b, origin.x - 0.5, c, d, origin.y - 0.5);
  PixelImage& source = const_cast<PixelImage&>(*place.portrait);
  cv::Mat target = MatOver(canvas);
  cv::warpAffine(MatOver(source), target, matrix, target.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  EyePoint left = map(place.left_eye), right = map(place.right_eye);
  if (right.x < left.x) std::swap(left, right);
  photo.faces.push_back({left, right});
}

FacePhoto Group(const PixelImage& sample, const PixelImage& second, const char* name, double zoom) {
  FacePhoto photo;
  photo.name = name;
  photo.picture.SetSize(static_cast<std::int32_t>(std::lround(1200 * zoom)), static_cast<std::int32_t>(std::lround(700 * zoom)));
  MatOver(photo.picture).setTo(cv::Scalar(138, 122, 106));
  const Placement placements[] = {
      {&sample, kSampleLeftEye, kSampleRightEye, 400 * zoom, 20, false, 840 * zoom, 280 * zoom},
      {&sample, kSampleLeftEye, kSampleRightEye, 300 * zoom, 0, false, 170 * zoom, 200 * zoom},
      {&second, kSecondLeftEye, kSecondRightEye, 220 * zoom, 0, true, 490 * zoom, 410 * zoom},
      {&second, kSecondLeftEye, kSecondRightEye, 160 * zoom, 0, false, 500 * zoom, 120 * zoom},
  };
  for (const Placement& place : placements) Place(photo.picture, photo, place);
  return photo;
}

void Fill(PixelImage& picture, std::int32_t width, std::int32_t height, auto&& colour) {
  picture.SetSize(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const auto [b, g, r] = colour(x, y);
      std::uint8_t* pixel = picture.Row(y) + 3 * x;
      pixel[0] = static_cast<std::uint8_t>(b);
      pixel[1] = static_cast<std::uint8_t>(g);
      pixel[2] = static_cast<std::uint8_t>(r);
    }
}

struct Bgr {
  int b, g, r;
};

// Every pixel's channels through curves: v -> 255 (v / 255)^power x gain,
// a curve per channel (blue, green, red), the gains of the left half of the
// picture and of the right half.
void MapChannels(PixelImage& picture, const double (&power)[3], const double (&left_gain)[3],
                 const double (&right_gain)[3]) {
  for (std::int32_t y = 0; y < picture.Height(); ++y)
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      std::uint8_t* pixel = picture.Row(y) + 3 * x;
      const double* gain = 2 * x < picture.Width() ? left_gain : right_gain;
      for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<std::uint8_t>(std::lround(std::min(255.0, 255 * std::pow(pixel[c] / 255.0, power[c]) * gain[c])));
    }
}

FacePhoto Mapped(FacePhoto photo, const char* name, const double (&power)[3], const double (&left_gain)[3],
                 const double (&right_gain)[3]) {
  photo.name = name;
  MapChannels(photo.picture, power, left_gain, right_gain);
  return photo;
}

// The mean colour of the disc of radius 0.15 eye distances on a face's
// cheek, below its left eye.
Bgr CheekColour(const FacePhoto& photo, std::size_t face) {
  const auto& [left, right] = photo.faces[face];
  const double distance = std::hypot(right.x - left.x, right.y - left.y);
  const double cx = (left.x + right.x) / 2 - 0.55 * distance, cy = (left.y + right.y) / 2 + 0.55 * distance;
  const double radius = 0.15 * distance;
  long sum[3] = {0, 0, 0}, count = 0;
  for (auto y = static_cast<std::int32_t>(cy - radius); y <= cy + radius; ++y)
    for (auto x = static_cast<std::int32_t>(cx - radius); x <= cx + radius; ++x)
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) {
        for (int c = 0; c < 3; ++c) sum[c] += photo.picture.Row(y)[3 * x + c];
        ++count;
      }
  return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count), static_cast<int>(sum[2] / count)};
}

}  // namespace

std::string SamplePortraitPath() { return std::string(QUORVEL_SOURCE_DIR) + "/samples/astronaut.bmp"; }
std::string SecondPortraitPath() { return std::string(QUORVEL_SOURCE_DIR) + "/tests/data/faces/grace_hopper_512x512.jpg"; }

std::vector<FacePhoto> FacePhotos() {
  std::vector<FacePhoto> photos;
  photos.push_back({"sample_portrait", Load(SamplePortraitPath()), {{kSampleLeftEye, kSampleRightEye}}});
  photos.push_back({"second_portrait", Load(SecondPortraitPath()), {{kSecondLeftEye, kSecondRightEye}}});
  photos.push_back(Group(photos[0].picture, photos[1].picture, "group", 1));
  photos.push_back(Group(photos[0].picture, photos[1].picture, "group_large", 2));
  return photos;
}

FacePhoto GroupPhoto(double zoom) {
  return Group(Load(SamplePortraitPath()), Load(SecondPortraitPath()), "group", zoom);
}

std::vector<FacePhoto> SkinTonePhotos() {
  const PixelImage sample = Load(SamplePortraitPath()), second = Load(SecondPortraitPath());
  std::vector<FacePhoto> photos;
  // Deeper browns: the blue and green channels lowered more than the red.
  constexpr double kDarker[3] = {2.4, 2.1, 1.8}, kDarkerGain[3] = {0.85, 0.9, 1.0};
  constexpr double kDeepGain[3] = {0.5, 0.55, 0.62};
  photos.push_back(Mapped({"sample_darker", Load(SamplePortraitPath()), {{kSampleLeftEye, kSampleRightEye}}},
                          "sample_darker", kDarker, kDarkerGain, kDarkerGain));
  photos.push_back(Mapped({"second_deep", Load(SecondPortraitPath()), {{kSecondLeftEye, kSecondRightEye}}},
                          "second_deep", kDarker, kDeepGain, kDeepGain));
  constexpr double kSame[3] = {1, 1, 1};
  constexpr double kWarm[3] = {0.62, 0.84, 1.0}, kCool[3] = {1.0, 0.95, 0.84};
  photos.push_back(Mapped(Group(sample, second, "group", 1), "group_warm_light", kSame, kWarm, kWarm));
  photos.push_back(Mapped(Group(sample, second, "group", 1), "group_mixed_light", kSame, kCool, kWarm));
  // Skin-coloured clothes: the cheek colour of each face in a patch beside
  // it (beyond its cheek) and one below the small portrait's chin.
  FacePhoto clothes = Group(sample, second, "group_skin_clothes", 1);
  for (std::size_t face = 0; face < clothes.faces.size(); ++face) {
    const Bgr colour = CheekColour(clothes, face);
    const auto& [left, right] = clothes.faces[face];
    const double distance = std::hypot(right.x - left.x, right.y - left.y);
    const cv::Rect beside(static_cast<int>(right.x + 1.4 * distance), static_cast<int>(right.y - 0.5 * distance),
                          static_cast<int>(0.8 * distance), static_cast<int>(2 * distance));
    cv::rectangle(MatOver(clothes.picture), beside & cv::Rect(0, 0, clothes.picture.Width(), clothes.picture.Height()),
                  cv::Scalar(colour.b, colour.g, colour.r), cv::FILLED);
  }
  photos.push_back(std::move(clothes));
  return photos;
}

std::vector<PlainPicture> PicturesWithoutPeople() {
  constexpr std::int32_t kWidth = 640, kHeight = 480;
  std::vector<PlainPicture> pictures(4);
  std::mt19937 random(15);
  pictures[0].name = "noise";
  Fill(pictures[0].picture, kWidth, kHeight, [&](int, int) {
    return Bgr{static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
  });
  pictures[1].name = "stripes";
  Fill(pictures[1].picture, kWidth, kHeight, [](int x, int y) {
    const bool dark = ((x + y / 3) / 24) % 2 == 0;
    return dark ? Bgr{30, 30, 40} : Bgr{220, 215, 210};
  });
  pictures[2].name = "gradient";
  Fill(pictures[2].picture, kWidth, kHeight, [](int x, int y) { return Bgr{255 * x / kWidth, 128, 255 * y / kHeight}; });
  // Thirteen red and white stripes with a blue field of white stars: the
  // pattern that made cascade detectors see faces.
  pictures[3].name = "flag";
  Fill(pictures[3].picture, kWidth, kHeight, [](int x, int y) {
    if (x < 260 && y < 258) {
      const int cx = x % 26 - 13, cy = y % 26 - 13;
      return cx * cx + cy * cy < 25 ? Bgr{255, 255, 255} : Bgr{106, 34, 60};
    }
    return (y * 13 / kHeight) % 2 == 0 ? Bgr{52, 34, 178} : Bgr{255, 255, 255};
  });
  return pictures;
}

}  // namespace quorvel::testing
