#include "faces/face_finder.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "core/interface_text.h"
#include "faces/iris_centring.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Both models answer the same way: per anchor a raw score and 16 numbers,
// the box's centre offset and size, then six key points (the eyes first),
// in input pixels relative to the anchor. Their anchors lie on a grid of 16
// x 16 cells with 2 anchors a cell, then one of 8 x 8 cells with 6.
struct AnchorLayer {
  int cells;
  int anchors_per_cell;
};
constexpr std::array<AnchorLayer, 2> kAnchorLayers{{{16, 2}, {8, 6}}};
constexpr int kValuesPerAnchor = 16;
constexpr int kWholeSize = 256;
constexpr int kCloseSize = 128;

// The whole-picture pass proposes faces from kProposal on; a close look
// confirms a face when it finds it from kSure on (a small face scores low
// over the whole picture, and confirmed it is sure); one the first look was
// kVerySure of stands when the close look finds nothing (a face the frame
// cuts). The face a close look finds is the one nearest the crop's middle
// (within kCloseReach of the crop's side) found from kCloseThreshold on.
// Overlapping boxes (more than kOverlap of their union) are one face.
// Scores are the networks' outputs through the sigmoid, 0 to 1.
constexpr float kProposal = 0.4f;
// A picture without such faces has its weaker proposals, the surest
// kMostWeakProposals of them from kWeakProposal on, looked at closely too.
constexpr float kWeakProposal = 0.15f;
constexpr std::size_t kMostWeakProposals = 24;
constexpr float kSure = 0.75f;
constexpr float kVerySure = 0.85f;
constexpr float kCloseThreshold = 0.5f;
constexpr float kCloseReach = 0.25f;
constexpr float kOverlap = 0.3f;
// The close look's crop around a face found: this many times its box, so
// that the face fills it as the front model expects.
constexpr float kCloseCropFactor = 1.7f;
// A face the close model finds over the whole picture (and confirms) that
// is at least this share of its side makes the picture a portrait: no
// whole-picture pass.
constexpr float kPortraitShare = 0.15f;
// A face whose eye line is turned more than this is looked at closely in a
// crop turned upright.
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kTilt = 12 * kRadiansPerDegree;
// The eyes of a face seen from the front are some 0.41 of its box's width
// apart; under kProfileEyeDistance of it the face is seen from the side.
constexpr float kFrontEyeDistance = 0.41f;
constexpr float kProfileEyeDistance = 0.28f;
// An eye point moves onto the iris found near it when the iris is at least
// this much darker than the white beside it (of 255).
constexpr double kIrisContrast = 12;
// The network's point stays where it lies within this share of the eye
// distance of the iris found (an iris's radius: it is on the iris).
constexpr double kIrisDrift = 0.1;

// A detection in the input's pixels.
struct Detection {
  float score;
  std::array<float, 16> values;  // centre x, y, width, height, then six points x, y
};

float Sigmoid(float raw) { return 1.0f / (1.0f + std::exp(-std::clamp(raw, -80.0f, 80.0f))); }

std::vector<Detection> Decode(const std::vector<cv::Mat>& outputs, int input_size, float threshold) {
  std::vector<Detection> detections;
  for (std::size_t layer = 0; layer < kAnchorLayers.size(); ++layer) {
    const AnchorLayer& grid = kAnchorLayers[layer];
    const auto* scores = outputs[layer].ptr<float>();
    const auto* boxes = outputs[layer + 2].ptr<float>();
    const float cell = static_cast<float>(input_size) / static_cast<float>(grid.cells);
    int index = 0;
    for (int y = 0; y < grid.cells; ++y)
      for (int x = 0; x < grid.cells; ++x)
        for (int a = 0; a < grid.anchors_per_cell; ++a, ++index) {
          const float score = Sigmoid(scores[index]);
          if (score <= threshold) continue;
          const float anchor_x = (static_cast<float>(x) + 0.5f) * cell;
          const float anchor_y = (static_cast<float>(y) + 0.5f) * cell;
          Detection detection{score, {}};
          const float* raw = boxes + std::ptrdiff_t{index} * kValuesPerAnchor;
          for (int v = 0; v < kValuesPerAnchor; ++v) detection.values[v] = raw[v];
          detection.values[0] += anchor_x;
          detection.values[1] += anchor_y;
          for (int v = 4; v < kValuesPerAnchor; v += 2) {
            detection.values[v] += anchor_x;
            detection.values[v + 1] += anchor_y;
          }
          detections.push_back(detection);
        }
  }
  return detections;
}

float Overlap(const Detection& a, const Detection& b) {
  const auto span = [](const Detection& d, int axis) {
    return std::array<float, 2>{d.values[axis] - d.values[axis + 2] / 2, d.values[axis] + d.values[axis + 2] / 2};
  };
  float inner = 1;
  for (int axis = 0; axis < 2; ++axis) {
    const auto sa = span(a, axis), sb = span(b, axis);
    inner *= std::max(0.0f, std::min(sa[1], sb[1]) - std::max(sa[0], sb[0]));
  }
  const float total = a.values[2] * a.values[3] + b.values[2] * b.values[3] - inner;
  return total > 0 ? inner / total : 0;
}

// Overlapping detections of one face become one, their places averaged by
// score (the network answers for a face from several anchors).
std::vector<Detection> MergeOverlapping(std::vector<Detection> detections) {
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  std::vector<Detection> merged;
  std::vector<bool> used(detections.size(), false);
  for (std::size_t i = 0; i < detections.size(); ++i) {
    if (used[i]) continue;
    Detection sum{detections[i].score, {}};
    float weights = 0;
    for (std::size_t j = i; j < detections.size(); ++j) {
      if (used[j] || (j != i && Overlap(detections[i], detections[j]) < kOverlap)) continue;
      used[j] = true;
      for (int v = 0; v < kValuesPerAnchor; ++v) sum.values[v] += detections[j].values[v] * detections[j].score;
      weights += detections[j].score;
    }
    for (float& value : sum.values) value /= weights;
    merged.push_back(sum);
  }
  return merged;
}

// The network's input: RGB scaled to -1..1, one row of size pixels after
// another (NHWC), from a BGR picture already of that size.
cv::Mat InputTensor(const cv::Mat& bgr) {
  const int size = bgr.rows;
  const int shape[] = {1, size, size, 3};
  cv::Mat tensor(4, shape, CV_32F);
  auto* out = tensor.ptr<float>();
  for (int y = 0; y < size; ++y) {
    const auto* row = bgr.ptr<std::uint8_t>(y);
    for (int x = 0; x < size; ++x, out += 3) {
      out[0] = static_cast<float>(row[3 * x + 2]) / 127.5f - 1.0f;
      out[1] = static_cast<float>(row[3 * x + 1]) / 127.5f - 1.0f;
      out[2] = static_cast<float>(row[3 * x]) / 127.5f - 1.0f;
    }
  }
  return tensor;
}

// The part of picture in the square of side pixels at (left, top), scaled
// to a size x size input; what lies outside the picture is grey.
cv::Mat SquareInput(const cv::Mat& picture, float left, float top, float side, int size) {
  cv::Mat input(size, size, CV_8UC3, cv::Scalar(128, 128, 128));
  const float scale = static_cast<float>(size) / side;
  const int x0 = std::max(0, static_cast<int>(std::floor(left)));
  const int y0 = std::max(0, static_cast<int>(std::floor(top)));
  const int x1 = std::min(picture.cols, static_cast<int>(std::ceil(left + side)));
  const int y1 = std::min(picture.rows, static_cast<int>(std::ceil(top + side)));
  if (x1 <= x0 || y1 <= y0) return input;
  // Where the part's edges land in the input, rounded to whole input pixels.
  const int in_x0 = std::clamp(static_cast<int>(std::lround((static_cast<float>(x0) - left) * scale)), 0, size - 1);
  const int in_y0 = std::clamp(static_cast<int>(std::lround((static_cast<float>(y0) - top) * scale)), 0, size - 1);
  const int in_x1 = std::clamp(static_cast<int>(std::lround((static_cast<float>(x1) - left) * scale)), in_x0 + 1, size);
  const int in_y1 = std::clamp(static_cast<int>(std::lround((static_cast<float>(y1) - top) * scale)), in_y0 + 1, size);
  cv::Mat target = input(cv::Rect(in_x0, in_y0, in_x1 - in_x0, in_y1 - in_y0));
  const cv::Mat part = picture(cv::Rect(x0, y0, x1 - x0, y1 - y0));
  const bool smaller = target.cols < part.cols;
  cv::resize(part, target, target.size(), 0, 0, smaller ? cv::INTER_AREA : cv::INTER_LINEAR);
  return input;
}

// What a network looks at: the square of side picture pixels around
// (centre_x, centre_y), turned by angle radians (its x axis along (cos,
// sin) of the picture, y down), so that a face whose eye line runs that way
// stands upright in it.
struct View {
  float centre_x, centre_y, side, angle;
};

cv::Point2f FromView(const View& view, int size, float u, float v) {
  const float scale = view.side / static_cast<float>(size);
  const float du = (u - static_cast<float>(size) / 2) * scale, dv = (v - static_cast<float>(size) / 2) * scale;
  const float c = std::cos(view.angle), s = std::sin(view.angle);
  return {view.centre_x + c * du - s * dv, view.centre_y + s * du + c * dv};
}

cv::Mat ViewInput(const cv::Mat& picture, const View& view, int size) {
  if (std::abs(view.angle) < 1e-6f)
    return SquareInput(picture, view.centre_x - view.side / 2, view.centre_y - view.side / 2, view.side, size);
  // The turned square's bounding box, reduced by area to about the input's
  // scale first (a turn alone would alias), then turned into the input.
  const float reach = view.side * (std::abs(std::cos(view.angle)) + std::abs(std::sin(view.angle))) / 2;
  const int x0 = std::max(0, static_cast<int>(std::floor(view.centre_x - reach)));
  const int y0 = std::max(0, static_cast<int>(std::floor(view.centre_y - reach)));
  const int x1 = std::min(picture.cols, static_cast<int>(std::ceil(view.centre_x + reach)));
  const int y1 = std::min(picture.rows, static_cast<int>(std::ceil(view.centre_y + reach)));
  cv::Mat input(size, size, CV_8UC3, cv::Scalar(128, 128, 128));
  if (x1 <= x0 || y1 <= y0) return input;
  const float factor = std::min(1.0f, static_cast<float>(size) / view.side);
  cv::Mat part = picture(cv::Rect(x0, y0, x1 - x0, y1 - y0)), reduced;
  const int reduced_w = std::max(1, static_cast<int>(std::lround(static_cast<float>(part.cols) * factor)));
  const int reduced_h = std::max(1, static_cast<int>(std::lround(static_cast<float>(part.rows) * factor)));
  if (factor < 1)
    cv::resize(part, reduced, cv::Size(reduced_w, reduced_h), 0, 0, cv::INTER_AREA);
  else
    reduced = part;
  const float across = static_cast<float>(reduced.cols) / static_cast<float>(part.cols);
  const float down = static_cast<float>(reduced.rows) / static_cast<float>(part.rows);
  // The map from input pixel centres to reduced pixel centres, inverted by
  // warpAffine.
  const cv::Point2f origin = FromView(view, size, 0.5f, 0.5f);
  const cv::Point2f along_u = FromView(view, size, 1.5f, 0.5f) - origin;
  const cv::Point2f along_v = FromView(view, size, 0.5f, 1.5f) - origin;
  const cv::Mat to_reduced = (cv::Mat_<double>(2, 3) << along_u.x * across, along_v.x * across,
                              (origin.x - static_cast<float>(x0)) * across - 0.5f, along_u.y * down, along_v.y * down,
                              (origin.y - static_cast<float>(y0)) * down - 0.5f);
  cv::warpAffine(reduced, input, to_reduced, input.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar(128, 128, 128));
  return input;
}

// A face as a network saw it, in the pixels of the picture it looked at:
// its box (the size along the view's axes) and its six key points in the
// network's order (the eye on the view's left first, the other eye, the
// nose tip, the mouth, the ear on the view's left, the other ear).
struct Face {
  float score = 0;
  float centre_x = 0, centre_y = 0, width = 0, height = 0;
  std::array<cv::Point2f, 6> points{};
  float angle = 0;  // the view's
};

enum Point { kFirstEye, kSecondEye, kNose, kMouth, kFirstEar, kSecondEar };

Face FaceFrom(const Detection& detection, const View& view, int size) {
  Face face;
  face.score = detection.score;
  const cv::Point2f centre = FromView(view, size, detection.values[0], detection.values[1]);
  face.centre_x = centre.x;
  face.centre_y = centre.y;
  face.width = detection.values[2] * view.side / static_cast<float>(size);
  face.height = detection.values[3] * view.side / static_cast<float>(size);
  for (int p = 0; p < 6; ++p)
    face.points[p] = FromView(view, size, detection.values[4 + 2 * p], detection.values[5 + 2 * p]);
  face.angle = view.angle;
  return face;
}

// The angle of the line from the face's first eye to its second: how far
// the face is turned in the picture.
float Roll(const Face& face) {
  const cv::Point2f line = face.points[kSecondEye] - face.points[kFirstEye];
  return std::atan2(line.y, line.x);
}

// How far apart two angles are, 0 to pi.
float Turn(float from, float to) {
  const float turn = std::remainder(to - from, 2 * static_cast<float>(M_PI));
  return std::abs(turn);
}

cv::dnn::Net ReadModel(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error))
    throw FaceModelError(Arg(Translate("faces", "顔のモデルがありません: %1"), file.string()));
  if (!std::ifstream(file, std::ios::binary))
    throw FaceModelError(Arg(Translate("faces", "顔のモデルを読めません: %1"), file.string()));
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(file.string());
    if (net.empty()) throw FaceModelError(Arg(Translate("faces", "顔のモデルが空です: %1"), file.string()));
    return net;
  } catch (const cv::Exception& exception) {
    throw FaceModelError(
        Arg(Translate("faces", "顔のモデルを読めません: %1 (%2)"), {file.string(), std::string(exception.err)}));
  }
}

}  // namespace

std::string FaceFinderLibraryVersion() { return cv::getVersionString(); }

fs::path FaceModelFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path installed = program.parent_path().parent_path() / "share" / "quorvel" / "models" / "blazeface";
    if (fs::exists(installed / kFaceModelWhole, error)) return installed;
  }
  return fs::path(QUORVEL_FACE_MODELS);
}

struct FaceFinder::Networks {
  cv::dnn::Net whole;
  cv::dnn::Net close;
  std::vector<cv::String> outputs;
};

FaceFinder::FaceFinder(const fs::path& folder) : networks_(std::make_unique<Networks>()) {
  // OpenCV fills its tables of layer kinds on first use: finders of files
  // retouched at once read their models one at a time.
  static std::mutex reading;
  const std::lock_guard<std::mutex> lock(reading);
  // One thread: the same picture gives the same bits, in the window and in
  // quorvel-cli, however many jobs run beside it.
  cv::setNumThreads(1);
  networks_->whole = ReadModel(folder / kFaceModelWhole);
  networks_->close = ReadModel(folder / kFaceModelClose);
  networks_->outputs = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};
}

FaceFinder::~FaceFinder() = default;
FaceFinder::FaceFinder(FaceFinder&&) noexcept = default;
FaceFinder& FaceFinder::operator=(FaceFinder&&) noexcept = default;

namespace {

// OpenCV's picture over our pixels: BGR rows, packed.
cv::Mat MatOver(const PixelImage& picture) {
  return cv::Mat(picture.Height(), picture.Width(), CV_8UC3, const_cast<std::uint8_t*>(picture.Data()),
                 static_cast<std::size_t>(picture.Stride()));
}

// The share of their union two faces' boxes have in common.
float Overlap(const Face& a, const Face& b) {
  const auto span = [](float centre, float size) { return std::array<float, 2>{centre - size / 2, centre + size / 2}; };
  const auto common = [](std::array<float, 2> p, std::array<float, 2> q) {
    return std::max(0.0f, std::min(p[1], q[1]) - std::max(p[0], q[0]));
  };
  const float inner = common(span(a.centre_x, a.width), span(b.centre_x, b.width)) *
                      common(span(a.centre_y, a.height), span(b.centre_y, b.height));
  const float total = a.width * a.height + b.width * b.height - inner;
  return total > 0 ? inner / total : 0;
}

Face Scaled(Face face, float factor) {
  face.centre_x *= factor;
  face.centre_y *= factor;
  face.width *= factor;
  face.height *= factor;
  for (cv::Point2f& point : face.points) point *= factor;
  return face;
}

// Of the faces found in a close view, the one nearest its middle (within
// kCloseReach of the view's side), if any.
std::optional<Face> NearestToMiddle(const std::vector<Face>& faces, const View& view) {
  std::optional<Face> nearest;
  float nearest_distance = kCloseReach * view.side;
  for (const Face& face : faces) {
    const float distance = std::hypot(face.centre_x - view.centre_x, face.centre_y - view.centre_y);
    if (distance < nearest_distance) {
      nearest = face;
      nearest_distance = distance;
    }
  }
  return nearest;
}

FoundFace Found(const Face& face) {
  FoundFace found;
  found.score = face.score;
  found.centre_x = face.centre_x;
  found.centre_y = face.centre_y;
  found.width = face.width;
  found.height = face.height;
  found.roll = Roll(face);
  cv::Point2f left = face.points[kFirstEye], right = face.points[kSecondEye];
  const auto distance = [](cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); };
  if (distance(left, right) < kProfileEyeDistance * face.width) {
    // From the side the network puts both eyes on the near side of the
    // nose; the hidden one nearer the nose. The visible ear is the one
    // farther from the eyes, about an eye distance behind the visible eye.
    found.profile = true;
    if (distance(left, face.points[kNose]) < distance(right, face.points[kNose])) std::swap(left, right);
    found.profile_eye_distance =
        std::clamp(std::max(distance(left, face.points[kFirstEar]), distance(left, face.points[kSecondEar])),
                   kFrontEyeDistance * face.width, 2 * kFrontEyeDistance * face.width);
  } else if (right.x < left.x) {
    std::swap(left, right);
  }
  found.left_eye_x = left.x;
  found.left_eye_y = left.y;
  found.right_eye_x = right.x;
  found.right_eye_y = right.y;
  found.mouth_x = face.points[kMouth].x;
  found.mouth_y = face.points[kMouth].y;
  return found;
}

}  // namespace

std::vector<FoundFace> FaceFinder::Find(const PixelImage& picture, const PixelImage& overview) {
  if (picture.Empty() || overview.Empty()) return {};
  const cv::Mat small = MatOver(overview), full = MatOver(picture);
  // The faces a network finds in a view of source, merged, in source pixels.
  const auto look = [this](cv::dnn::Net& net, const cv::Mat& source, const View& view, int size, float threshold) {
    net.setInput(InputTensor(ViewInput(source, view, size)));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, networks_->outputs);
    std::vector<Face> faces;
    for (const Detection& detection : MergeOverlapping(Decode(outputs, size, threshold)))
      faces.push_back(FaceFrom(detection, view, size));
    return faces;
  };
  const float to_picture = static_cast<float>(picture.Width()) / static_cast<float>(overview.Width());
  // A face found in the overview, looked at closely in the picture itself
  // for its eyes: the crop around it, turned upright when the face is
  // tilted, the face found there nearest its middle; once more if that one
  // is tilted still. None when the close look does not confirm it (unless
  // the first look was very sure).
  const auto confirm = [&](const Face& coarse) -> std::optional<Face> {
    const Face face = Scaled(coarse, to_picture);
    std::optional<Face> closer;
    float angle = Turn(face.angle, Roll(face)) > kTilt ? Roll(face) : face.angle;
    for (int turn = 0; turn < 2; ++turn) {
      const View crop{face.centre_x, face.centre_y, kCloseCropFactor * std::max(face.width, face.height), angle};
      closer = NearestToMiddle(look(networks_->close, full, crop, kCloseSize, kCloseThreshold), crop);
      if (!closer || closer->score < kSure || Turn(angle, Roll(*closer)) <= kTilt) break;
      angle = Roll(*closer);
    }
    if (closer && closer->score >= kSure) {
      closer->score = face.score;
      return closer;
    }
    if (face.score >= kVerySure) return face;
    return std::nullopt;
  };
  std::vector<Face> faces;
  const auto overlaps_one_found = [&](const Face& coarse) {
    const Face face = Scaled(coarse, to_picture);
    return std::any_of(faces.begin(), faces.end(), [&](const Face& found) { return Overlap(face, found) >= kOverlap; });
  };
  // A face of the overview not found yet, kept when its close look
  // confirms it.
  const auto add_confirmed = [&](const Face& coarse) {
    if (overlaps_one_found(coarse)) return;
    if (const std::optional<Face> face = confirm(coarse)) faces.push_back(*face);
  };

  // The overview, centred in a square. The close model sees it first: a
  // portrait's face fills enough of it, and costs a quarter of the whole
  // model's pass, which then is not needed.
  const float side = static_cast<float>(std::max(overview.Width(), overview.Height()));
  const View whole{static_cast<float>(overview.Width()) / 2, static_cast<float>(overview.Height()) / 2, side, 0};
  bool portrait = false;
  for (const Face& coarse : look(networks_->close, small, whole, kCloseSize, kSure)) {
    const std::optional<Face> face = confirm(coarse);
    if (!face) continue;
    faces.push_back(*face);
    portrait = portrait || std::max(coarse.width, coarse.height) >= kPortraitShare * side;
  }
  // A portrait in a picture longer than it is wide or tall may have a
  // second person beside the face, too small in the whole square for the
  // close model: it looks again at the squares at both ends of the longer
  // side (a couple photographed side by side; no whole pass needed).
  const float shorter = static_cast<float>(std::min(overview.Width(), overview.Height()));
  const bool wide = overview.Width() > overview.Height();
  if (portrait && shorter < side)
    for (const float end : {shorter / 2, side - shorter / 2}) {
      const View square{wide ? end : whole.centre_x, wide ? whole.centre_y : end, shorter, 0};
      for (const Face& coarse : look(networks_->close, small, square, kCloseSize, kSure)) add_confirmed(coarse);
    }
  std::vector<Face> weak;
  if (!portrait)
    for (const Face& coarse : look(networks_->whole, small, whole, kWholeSize, kWeakProposal)) {
      // Every face gets its close look, the surest too: the whole pass's
      // eye and mouth points on a small face lie a quarter of an eye
      // distance off, and the skin mask is placed by them.
      if (coarse.score >= kProposal)
        add_confirmed(coarse);
      else
        weak.push_back(coarse);
    }
  // Nothing sure enough: the faces of a crowd, a few pixels across in the
  // whole pass's input, score low there, and the close look sees them
  // larger. (Not when faces were found: their picture costs no more.)
  if (faces.empty()) {
    if (weak.size() > kMostWeakProposals) weak.resize(kMostWeakProposals);  // the surest, as merged
    for (const Face& coarse : weak) add_confirmed(coarse);
  }
  // Nothing found: the picture turned a quarter either way, for faces
  // upside down (the upright passes find faces turned up to some 120
  // degrees, the close look turning them upright); the close network
  // looks, a quarter of the whole one's cost: a face so turned is mostly
  // a close-up.
  for (const int degrees : {90, -90}) {
    if (!faces.empty()) break;
    View turned = whole;
    turned.angle = static_cast<float>(degrees) * kRadiansPerDegree;
    for (const Face& coarse : look(networks_->close, small, turned, kCloseSize, kSure)) add_confirmed(coarse);
  }

  std::vector<FoundFace> found;
  for (const Face& face : faces) found.push_back(Found(face));
  return found;
}

void MakeOverview(PixelImage& overview, const PixelImage& original) {
  const std::int32_t longer = std::max(original.Width(), original.Height());
  const std::int32_t step = (longer + kOverviewLongerSide - 1) / kOverviewLongerSide;
  overview.SetSizeForOverwrite(std::max(1, original.Width() / step), std::max(1, original.Height() / step));
  // Each overview pixel is the mean of the 2 x 2 pixels in the middle of
  // its step x step block (the block's one pixel when step is 1). A side
  // shorter than a step (a picture of a few rows) has one block, cut short:
  // its samples stay inside the picture.
  const std::int32_t middle = (step - 1) / 2, next = step > 1 ? 1 : 0;
  const auto inside = [](std::int32_t at, std::int32_t size) { return std::min(at, size - 1); };
  // Where each overview column's two samples start in a row, worked out
  // once for all rows.
  std::vector<std::ptrdiff_t> lefts(static_cast<std::size_t>(overview.Width()));
  std::vector<std::ptrdiff_t> rights(lefts.size());
  for (std::int32_t x = 0; x < overview.Width(); ++x) {
    const std::int32_t left_x = inside(x * step + middle, original.Width());
    lefts[static_cast<std::size_t>(x)] = 3 * std::ptrdiff_t{left_x};
    rights[static_cast<std::size_t>(x)] = 3 * std::ptrdiff_t{inside(left_x + next, original.Width())};
  }
  for (std::int32_t y = 0; y < overview.Height(); ++y) {
    const std::int32_t top_y = inside(y * step + middle, original.Height());
    const std::uint8_t* top = original.Data() + std::ptrdiff_t{top_y} * original.Stride();
    const std::uint8_t* bottom =
        original.Data() + std::ptrdiff_t{inside(top_y + next, original.Height())} * original.Stride();
    std::uint8_t* out = overview.Data() + y * overview.Stride();
    for (std::size_t x = 0; x < lefts.size(); ++x, out += 3) {
      const std::ptrdiff_t left = lefts[x], right = rights[x];
      for (int c = 0; c < 3; ++c) {
        const unsigned sum = unsigned{top[left + c]} + top[right + c] + bottom[left + c] + bottom[right + c];
        out[c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
}

WorkingSize DetailSizeFor(std::int32_t width, std::int32_t height) {
  return ReducedSize(width, height, kDetailLongerSide);
}

std::vector<PlacedEye> FindEyesInDetail(FaceFinder& finder, const PixelImage& detail, std::int32_t full_width,
                                        std::int32_t full_height) {
  if (detail.Empty()) return {};
  PixelImage reduced;
  const PixelImage* overview = &detail;
  if (std::max(detail.Width(), detail.Height()) > kOverviewLongerSide) {
    MakeOverview(reduced, detail);
    overview = &reduced;
  }
  // Detail pixels to the original's, each way.
  const double across = static_cast<double>(full_width) / detail.Width();
  const double down = static_cast<double>(full_height) / detail.Height();
  std::vector<PlacedEye> eyes;
  for (const FoundFace& face : finder.Find(detail, *overview)) {
    const auto roll = static_cast<double>(face.roll);
    const std::pair<double, double> left{face.left_eye_x, face.left_eye_y}, right{face.right_eye_x, face.right_eye_y};
    const double in_detail = std::hypot(right.first - left.first, right.second - left.second);
    if (in_detail < 1.0) continue;  // no face to speak of
    // Each eye on its iris when the network's point has drifted off it.
    const auto centred = [&](std::pair<double, double> eye, double eye_distance) {
      const auto [x, y] = eye;
      const IrisFound iris = CentreOnIris(detail, {x, y, eye_distance, roll});
      const bool drifted = std::hypot(iris.x - x, iris.y - y) > kIrisDrift * eye_distance;
      return iris.contrast >= kIrisContrast && drifted ? std::pair{iris.x, iris.y} : eye;
    };
    if (face.profile) {
      // Sized in the original's pixels along the eye line.
      const double stretch = std::hypot(across * std::cos(roll), down * std::sin(roll));
      const auto profile_distance = static_cast<double>(face.profile_eye_distance);
      const auto [x, y] = centred(left, profile_distance);
      eyes.push_back(PlaceEye(x * across, y * down, profile_distance * stretch));
      continue;
    }
    const auto [left_x, left_y] = centred(left, in_detail);
    const auto [right_x, right_y] = centred(right, in_detail);
    const double distance = std::hypot((right_x - left_x) * across, (right_y - left_y) * down);
    eyes.push_back(PlaceEye(left_x * across, left_y * down, distance));
    eyes.push_back(PlaceEye(right_x * across, right_y * down, distance));
  }
  return eyes;
}

std::size_t CountFaces(const std::vector<PlacedEye>& found) {
  std::size_t faces = 0;
  for (std::size_t i = 0; i < found.size(); ++faces) {
    const bool pair = i + 1 < found.size() && found[i].eye_distance == found[i + 1].eye_distance &&
                      std::abs(std::hypot(found[i + 1].x - found[i].x, found[i + 1].y - found[i].y) -
                               found[i].eye_distance) <= 2;  // each in hundredths, rounded
    i += pair ? 2 : 1;
  }
  return faces;
}

std::vector<PlacedEye> FindEyes(FaceFinder& finder, const PixelImage& original, const PixelImage& decoded) {
  const WorkingSize size = DetailSizeFor(original.Width(), original.Height());
  const PixelImage& source = ReductionSource(original, decoded, size);
  if (size.width == source.Width() && size.height == source.Height())
    return FindEyesInDetail(finder, source, original.Width(), original.Height());
  PixelImage detail;
  detail.SetSizeForOverwrite(size.width, size.height);
  ReduceByArea(detail, source);
  return FindEyesInDetail(finder, detail, original.Width(), original.Height());
}

EyeSearch::EyeSearch() : EyeSearch(FaceModelFolder()) {}
EyeSearch::EyeSearch(fs::path model_folder) : model_folder_(std::move(model_folder)) {}
EyeSearch::~EyeSearch() = default;
EyeSearch::EyeSearch(EyeSearch&&) noexcept = default;
EyeSearch& EyeSearch::operator=(EyeSearch&&) noexcept = default;

void EyeSearch::Prepare() {
  if (tried_ || preparing_.valid()) return;
  try {
    preparing_ =
        std::async(std::launch::async, [folder = model_folder_] { return std::make_unique<FaceFinder>(folder); });
  } catch (const std::system_error&) {
    // No thread to be had: the first Find reads the models itself.
  }
}

void EyeSearch::TakeFinder() {
  tried_ = true;
  try {
    finder_ = preparing_.valid() ? preparing_.get() : std::make_unique<FaceFinder>(model_folder_);
  } catch (const FaceModelError& error) {
    problem_ = error.what();
  }
}

std::vector<PlacedEye> EyeSearch::Find(const PixelImage& original, const PixelImage& decoded) {
  return Search([&](FaceFinder& finder) { return FindEyes(finder, original, decoded); });
}

std::vector<PlacedEye> EyeSearch::FindInDetail(const PixelImage& detail, std::int32_t full_width,
                                               std::int32_t full_height) {
  return Search([&](FaceFinder& finder) { return FindEyesInDetail(finder, detail, full_width, full_height); });
}

std::vector<PlacedEye> EyeSearch::Search(const std::function<std::vector<PlacedEye>(FaceFinder&)>& find) {
  if (!tried_) TakeFinder();
  if (!finder_) return {};
  try {
    return find(*finder_);
  } catch (const cv::Exception& exception) {
    problem_ = Arg(Translate("faces", "顔を探せませんでした (%1)"), exception.err);
    finder_.reset();
    return {};
  }
}

}  // namespace quorvel
