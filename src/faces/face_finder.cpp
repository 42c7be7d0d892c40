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
#include <system_error>
#include <unistd.h>

#include "core/interface_text.h"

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

// The whole-picture pass proposes faces from kProposal on and keeps those
// from kSure on; the close look must confirm the others (a small face
// scores low over the whole picture, and confirmed it is sure). Overlapping
// boxes (more than kOverlap of their union) are one face.
constexpr float kProposal = 0.4f;
constexpr float kSure = 0.75f;
constexpr float kCloseThreshold = 0.5f;
constexpr float kOverlap = 0.3f;
// The close look's crop around a face found: this many times its box, so
// that the face fills it as the front model expects.
constexpr float kCloseCropFactor = 1.7f;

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
// scale is the input pixels per picture pixel.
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

FoundFace FaceFrom(const Detection& detection, float left, float top, float pixels_per_input) {
  const auto x = [&](int v) { return left + detection.values[v] * pixels_per_input; };
  const auto y = [&](int v) { return top + detection.values[v] * pixels_per_input; };
  FoundFace face;
  face.score = detection.score;
  face.centre_x = x(0);
  face.centre_y = y(1);
  face.width = detection.values[2] * pixels_per_input;
  face.height = detection.values[3] * pixels_per_input;
  face.left_eye_x = x(4);
  face.left_eye_y = y(5);
  face.right_eye_x = x(6);
  face.right_eye_y = y(7);
  face.mouth_x = x(10);
  face.mouth_y = y(11);
  if (face.right_eye_x < face.left_eye_x) {
    std::swap(face.left_eye_x, face.right_eye_x);
    std::swap(face.left_eye_y, face.right_eye_y);
  }
  return face;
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

}  // namespace

std::vector<FoundFace> FaceFinder::Find(const PixelImage& picture, const PixelImage& overview) {
  if (picture.Empty() || overview.Empty()) return {};
  const cv::Mat whole = MatOver(overview), full = MatOver(picture);
  const auto run = [this](cv::dnn::Net& net, const cv::Mat& input, float threshold) {
    net.setInput(InputTensor(input));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, networks_->outputs);
    return Decode(outputs, input.rows, threshold);
  };

  // The overview, centred in a square; its faces in the picture's pixels.
  const float side = static_cast<float>(std::max(overview.Width(), overview.Height()));
  const float left = (static_cast<float>(overview.Width()) - side) / 2;
  const float top = (static_cast<float>(overview.Height()) - side) / 2;
  const float to_picture = static_cast<float>(picture.Width()) / static_cast<float>(overview.Width());
  std::vector<FoundFace> faces;
  for (const Detection& found :
       MergeOverlapping(run(networks_->whole, SquareInput(whole, left, top, side, kWholeSize), kProposal))) {
    const FoundFace coarse = FaceFrom(found, left * to_picture, top * to_picture, side / kWholeSize * to_picture);
    // A closer look at the picture itself, for the eyes: the crop around
    // the face, the face found there nearest its middle.
    const float crop = kCloseCropFactor * std::max(coarse.width, coarse.height);
    const float crop_left = coarse.centre_x - crop / 2, crop_top = coarse.centre_y - crop / 2;
    const std::vector<Detection> close =
        MergeOverlapping(run(networks_->close, SquareInput(full, crop_left, crop_top, crop, kCloseSize), kCloseThreshold));
    const Detection* nearest = nullptr;
    float nearest_distance = kCloseSize / 4.0f;
    for (const Detection& candidate : close) {
      const float distance = std::hypot(candidate.values[0] - kCloseSize / 2.0f, candidate.values[1] - kCloseSize / 2.0f);
      if (distance < nearest_distance) {
        nearest = &candidate;
        nearest_distance = distance;
      }
    }
    if (nearest == nullptr || nearest->score < kSure) {
      if (coarse.score >= kSure) faces.push_back(coarse);
      continue;
    }
    FoundFace refined = FaceFrom(*nearest, crop_left, crop_top, crop / kCloseSize);
    refined.score = coarse.score;
    faces.push_back(refined);
  }
  return faces;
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
  for (std::int32_t y = 0; y < overview.Height(); ++y) {
    const std::int32_t top_y = inside(y * step + middle, original.Height());
    const std::uint8_t* top = original.Data() + std::ptrdiff_t{top_y} * original.Stride();
    const std::uint8_t* bottom =
        original.Data() + std::ptrdiff_t{inside(top_y + next, original.Height())} * original.Stride();
    std::uint8_t* out = overview.Data() + y * overview.Stride();
    for (std::int32_t x = 0; x < overview.Width(); ++x) {
      const std::int32_t left_x = inside(x * step + middle, original.Width());
      const std::ptrdiff_t left = 3 * std::ptrdiff_t{left_x};
      const std::ptrdiff_t right = 3 * std::ptrdiff_t{inside(left_x + next, original.Width())};
      for (int c = 0; c < 3; ++c)
        out[3 * x + c] = static_cast<std::uint8_t>((top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c] + 2) / 4);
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
    const double left_x = static_cast<double>(face.left_eye_x) * across;
    const double left_y = static_cast<double>(face.left_eye_y) * down;
    const double right_x = static_cast<double>(face.right_eye_x) * across;
    const double right_y = static_cast<double>(face.right_eye_y) * down;
    const double distance = std::hypot(right_x - left_x, right_y - left_y);
    if (distance < 1.0) continue;  // no face to speak of
    eyes.push_back(PlaceEye(left_x, left_y, distance));
    eyes.push_back(PlaceEye(right_x, right_y, distance));
  }
  return eyes;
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
    problem_ = "face finding failed (" + exception.err + ")";
    finder_.reset();
    return {};
  }
}

}  // namespace quorvel
