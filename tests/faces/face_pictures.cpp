#include "face_pictures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "formats/picture_files.h"

namespace quorvel::testing {

namespace {

std::string FacesFolder() { return std::string(QUORVEL_SOURCE_DIR) + "/tests/data/faces/"; }

PixelImage Load(const std::string& path) {
  PixelImage picture;
  LoadPictureFile(picture, path);
  picture.ConvertTo24Bits();
  return picture;
}

// The labelled photos of eyes.tsv, by file name, their eyes filled in.
std::map<std::string, FacePhoto> LabelledFiles() {
  std::ifstream table(FacesFolder() + "eyes.tsv");
  if (!table) throw std::runtime_error("no eyes.tsv in " + FacesFolder());
  std::map<std::string, FacePhoto> photos;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, kind;
    fields >> file >> kind;
    FacePhoto& photo = photos[file];
    if (photo.picture.Empty()) {
      photo.name = file;
      photo.picture = Load(FacesFolder() + file);
    }
    if (kind == "face") {
      EyePoint left{}, right{};
      fields >> left.x >> left.y >> right.x >> right.y;
      photo.faces.push_back({left, right});
    } else if (kind == "profile") {
      ProfileEye profile{};
      fields >> profile.eye.x >> profile.eye.y >> profile.eye_distance;
      photo.profiles.push_back(profile);
    }
    if (!fields) throw std::runtime_error("eyes.tsv: cannot read " + line);
  }
  return photos;
}

const FacePhoto& Labelled(const std::string& file) {
  static const std::map<std::string, FacePhoto> photos = LabelledFiles();
  return photos.at(file);
}

FacePhoto Copy(const FacePhoto& photo, const std::string& name) {
  FacePhoto copy{name, {}, photo.faces, photo.profiles};
  copy.picture.CopyFrom(photo.picture);
  return copy;
}

const char kSample[] = "../../../samples/astronaut.bmp";
const char kSecond[] = "grace_hopper_512x512.jpg";
const char kProfile[] = "camera.png";

cv::Mat MatOver(PixelImage& picture) {
  return cv::Mat(picture.Height(), picture.Width(), CV_8UC3, picture.Data(),
                 static_cast<std::size_t>(picture.Stride()));
}

// A labelled photo scaled to size pixels wide, mirrored or not, turned by
// degrees (counter-clockwise on screen) and centred at (x, y) of the canvas.
struct Placement {
  const FacePhoto* portrait;
  double size, degrees;
  bool mirrored;
  double x, y;
};

void Place(FacePhoto& photo, const Placement& place) {
  const PixelImage& portrait = place.portrait->picture;
  const double scale = place.size / portrait.Width();
  const double turn = place.degrees * std::acos(-1.0) / 180.0;
  const double flip = place.mirrored ? -1.0 : 1.0;
  const double half_w = portrait.Width() / 2.0, half_h = portrait.Height() / 2.0;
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
  cv::Mat target = MatOver(photo.picture);
  cv::warpAffine(MatOver(const_cast<PixelImage&>(portrait)), target, matrix, target.size(), cv::INTER_LINEAR,
                 cv::BORDER_TRANSPARENT);
  const auto inside = [&](EyePoint p) {
    return p.x >= 0 && p.y >= 0 && p.x < photo.picture.Width() && p.y < photo.picture.Height();
  };
  for (const auto& [left_eye, right_eye] : place.portrait->faces) {
    EyePoint left = map(left_eye), right = map(right_eye);
    if (right.x < left.x) std::swap(left, right);
    if (inside(left) && inside(right)) photo.faces.push_back({left, right});
  }
  for (const ProfileEye& profile : place.portrait->profiles)
    if (inside(map(profile.eye))) photo.profiles.push_back({map(profile.eye), profile.eye_distance * scale});
}

FacePhoto Canvas(const std::string& name, std::int32_t width, std::int32_t height) {
  FacePhoto photo;
  photo.name = name;
  photo.picture.SetSize(width, height);
  MatOver(photo.picture).setTo(cv::Scalar(138, 122, 106));
  return photo;
}

FacePhoto Group(const char* name, double zoom, bool fifth) {
  FacePhoto photo = Canvas(name, static_cast<std::int32_t>(std::lround(1200 * zoom)),
                           static_cast<std::int32_t>(std::lround(700 * zoom)));
  const FacePhoto& sample = Labelled(kSample);
  const FacePhoto& second = Labelled(kSecond);
  const Placement placements[] = {
      {&sample, 400 * zoom, 20, false, 840 * zoom, 280 * zoom},
      {&sample, 300 * zoom, 0, false, 170 * zoom, 200 * zoom},
      {&second, 220 * zoom, 0, true, 490 * zoom, 410 * zoom},
      {&second, 160 * zoom, 0, false, 500 * zoom, 120 * zoom},
  };
  for (const Placement& place : placements) Place(photo, place);
  if (fifth) Place(photo, {&second, 180 * zoom, 0, false, 1090 * zoom, 590 * zoom});
  return photo;
}

// Two portraits side by side at their own size, as a couple is photographed:
// one face large enough for a portrait, the other a little smaller.
FacePhoto Pair() {
  FacePhoto photo = Canvas("pair", 1024, 512);
  Place(photo, {&Labelled(kSecond), 512, 0, false, 256, 256});
  Place(photo, {&Labelled(kSample), 512, 0, false, 768, 256});
  return photo;
}

// One labelled photo alone on a canvas: turned, cut by the frame, smaller.
FacePhoto Alone(const std::string& name, const char* file, std::int32_t width, std::int32_t height, Placement place) {
  FacePhoto photo = Canvas(name, width, height);
  place.portrait = &Labelled(file);
  Place(photo, place);
  return photo;
}

// A portrait's head turned by degrees about the upright axis (towards the
// picture's right for positive degrees), the head taken as a cylinder
// radius eye distances wide around the eyes' middle: the far eye comes
// closer to the near one and to the head's edge, as on a three-quarter
// view. Beside the cylinder the picture is shifted to meet its edges.
FacePhoto TurnedAway(const std::string& name, const char* file, double degrees, double radius) {
  const FacePhoto& portrait = Labelled(file);
  const auto& [left, right] = portrait.faces[0];
  const double centre = (left.x + right.x) / 2;
  const double reach = radius * std::hypot(right.x - left.x, right.y - left.y);
  const double turn = degrees * std::acos(-1.0) / 180.0;
  // The cylinder's visible span in the turned picture, and where it starts.
  const double first = centre + reach * std::sin(-std::acos(-1.0) / 2 + std::max(0.0, turn));
  const double last = centre + reach * std::sin(std::acos(-1.0) / 2 + std::min(0.0, turn));
  const auto source = [&](double x) {  // the upright picture's x seen at x
    if (x < first)
      return x - first + centre + reach * std::sin(std::max(-std::acos(-1.0) / 2, -std::acos(-1.0) / 2 - turn));
    if (x > last)
      return x - last + centre + reach * std::sin(std::min(std::acos(-1.0) / 2, std::acos(-1.0) / 2 - turn));
    return centre + reach * std::sin(std::asin(std::clamp((x - centre) / reach, -1.0, 1.0)) - turn);
  };
  FacePhoto photo = Copy(portrait, name);
  cv::Mat map_x(portrait.picture.Height(), portrait.picture.Width(), CV_32F);
  cv::Mat map_y(portrait.picture.Height(), portrait.picture.Width(), CV_32F);
  for (int y = 0; y < map_x.rows; ++y)
    for (int x = 0; x < map_x.cols; ++x) {
      map_x.at<float>(y, x) = static_cast<float>(source(x + 0.5) - 0.5);  // pixel centres
      map_y.at<float>(y, x) = static_cast<float>(y);
    }
  cv::Mat target = MatOver(photo.picture);
  cv::remap(MatOver(const_cast<PixelImage&>(portrait.picture)), target, map_x, map_y, cv::INTER_LINEAR,
            cv::BORDER_REPLICATE);
  const auto turned = [&](EyePoint p) {
    return EyePoint{centre + reach * std::sin(std::asin((p.x - centre) / reach) + turn), p.y};
  };
  photo.faces = {{turned(left), turned(right)}};
  return photo;
}

// Rows of small portraits, their eyes 10 to 15 pixels apart.
FacePhoto Crowd() {
  FacePhoto photo = Canvas("crowd", 1400, 720);
  const FacePhoto* portraits[] = {&Labelled(kSample), &Labelled(kSecond)};
  int index = 0;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 6; ++column, ++index) {
      const FacePhoto& portrait = *portraits[index % 2];
      const auto& [left, right] = portrait.faces[0];
      const double eye_distance = 10.0 + (index % 6);
      const double size = portrait.picture.Width() * eye_distance / std::hypot(right.x - left.x, right.y - left.y);
      Place(photo, {&portrait, size, 0, index % 3 == 0, 120 + 232.0 * column, 120 + 240.0 * row});
    }
  return photo;
}

// Calls colour once a pixel, row by row from the top, so a colour that draws random numbers gets
// them in a fixed order. Components must lie in 0 to 255, or the casts wrap them.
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
        pixel[c] = static_cast<std::uint8_t>(
            std::lround(std::min(255.0, 255 * std::pow(pixel[c] / 255.0, power[c]) * gain[c])));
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
std::string SecondPortraitPath() { return FacesFolder() + kSecond; }

std::vector<FacePhoto> FacePhotos() {
  std::vector<FacePhoto> photos;
  photos.push_back(Copy(Labelled(kSample), "sample_portrait"));
  photos.push_back(Copy(Labelled(kSecond), "second_portrait"));
  photos.push_back(Group("group", 1, false));
  photos.push_back(Group("group_large", 2, false));
  return photos;
}

FacePhoto GroupPhoto(double zoom) { return Group("group", zoom, false); }
FacePhoto GroupOfFivePhoto(double zoom) { return Group("group_of_five", zoom, true); }

std::vector<FacePhoto> LabelledPhotos() {
  std::vector<FacePhoto> photos = FacePhotos();
  photos.erase(photos.begin() + 3);  // the large group: the same faces again
  photos.push_back(Copy(Labelled(kProfile), "profile"));
  photos.push_back(GroupOfFivePhoto(1));
  for (const int degrees : {45, -45, 90, -90})
    photos.push_back(Alone("sample_turned_" + std::to_string(degrees), kSample, 724, 724,
                           {nullptr, 512, double(degrees), false, 362, 362}));
  photos.push_back(Alone("second_turned_30", kSecond, 724, 724, {nullptr, 512, 30, false, 362, 362}));
  // Further round, and upside down: the second lying on its side, the
  // sample turned by +-120 and 180 degrees, and smaller on its side.
  photos.push_back(Alone("second_turned_90", kSecond, 724, 724, {nullptr, 512, 90, false, 362, 362}));
  for (const int degrees : {120, -120, 180})
    photos.push_back(Alone("sample_turned_" + std::to_string(degrees), kSample, 724, 724,
                           {nullptr, 512, double(degrees), false, 362, 362}));
  photos.push_back(Alone("sample_small_turned_90", kSample, 1200, 800, {nullptr, 300, 90, false, 500, 400}));
  // Close-ups whose face the frame cuts: the left eye some 20 pixels
  // inside the left edge; the second turned by -45 degrees; the sample
  // enlarged and turned by 45, its chin and cheek out.
  photos.push_back(Alone("sample_cut_by_frame", kSample, 320, 300, {nullptr, 512, 0, false, 72, 220}));
  photos.push_back(Alone("second_turned_cut_by_frame", kSecond, 360, 330, {nullptr, 512, -45, false, 250, 250}));
  photos.push_back(Alone("sample_turned_cut_by_frame", kSample, 170, 150, {nullptr, 640, 45, false, 231, 182}));
  photos.push_back(Alone("profile_mirrored_small", kProfile, 900, 600, {nullptr, 300, 0, true, 600, 330}));
  photos.push_back(TurnedAway("sample_turned_away_35", kSample, 35, 1.4));
  photos.push_back(TurnedAway("second_turned_away_-35", kSecond, -35, 1.4));
  photos.push_back(Crowd());
  photos.push_back(Pair());
  return photos;
}

std::vector<FacePhoto> SkinTonePhotos() {
  std::vector<FacePhoto> photos;
  // Deeper browns: the blue and green channels lowered more than the red.
  constexpr double kDarker[3] = {2.4, 2.1, 1.8}, kDarkerGain[3] = {0.85, 0.9, 1.0};
  constexpr double kDeepGain[3] = {0.5, 0.55, 0.62};
  photos.push_back(
      Mapped(Copy(Labelled(kSample), "sample_darker"), "sample_darker", kDarker, kDarkerGain, kDarkerGain));
  photos.push_back(Mapped(Copy(Labelled(kSecond), "second_deep"), "second_deep", kDarker, kDeepGain, kDeepGain));
  constexpr double kSame[3] = {1, 1, 1};
  constexpr double kWarm[3] = {0.62, 0.84, 1.0}, kCool[3] = {1.0, 0.95, 0.84};
  photos.push_back(Mapped(Group("group", 1, false), "group_warm_light", kSame, kWarm, kWarm));
  photos.push_back(Mapped(Group("group", 1, false), "group_mixed_light", kSame, kCool, kWarm));
  // Skin-coloured clothes: the cheek colour of each face in a patch beside
  // it (beyond its cheek) and one below the small portrait's chin.
  FacePhoto clothes = Group("group_skin_clothes", 1, false);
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
  Fill(pictures[2].picture, kWidth, kHeight, [](int x, int y) {
    return Bgr{255 * x / kWidth, 128, 255 * y / kHeight};
  });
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

std::vector<PlainPicture> PhotosWithoutPeople() {
  std::vector<PlainPicture> pictures = PicturesWithoutPeople();
  for (const char* file : {"chelsea.jpg", "coffee.jpg", "rocket_half.jpg", "640px-IceBlockNearJoekullsarlon.jpg"})
    pictures.push_back({file, Load(FacesFolder() + file)});
  return pictures;
}

}  // namespace quorvel::testing
