// The smoothing's change per face, on a grid of the face's own size: cells
// of a few detail pixels, so that the fine scale is about 1.5 cells on any
// face. There, with w the skin weight held to the face's head and neck:
//   F = Gaussian(w x) / Gaussian(w)      (the skin without its finest detail)
//   C = the mean of F over boxes of the skin around, weighted by w and by
//       how near each cell's luminance lies to the mean (the coarse tone:
//       a bilateral split)
//   change = (C - F) k                   (the middle band, negated; k falls
//       from 1 where the photo's luminance slopes steeply at 0.04 D: edges)
// so that x + change = (x - F) + C: the finest detail on the coarse tone.

#include "imaging/skin_smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/parallel_rows.h"

namespace quorvel {

namespace {

// In eye distances: the Gaussian's sigma below which detail is kept, and
// the radius of the boxes the coarse tone is the mean of.
constexpr double kFineSigma = 0.011;
constexpr double kCoarseRadius = 0.16;
// The structure scale's sigma, in eye distances, and the slope of its
// luminance (levels per eye distance) at which the skin keeps its own
// value to exp(-1/2).
constexpr double kStructureSigma = 0.04;
constexpr double kEdgeSlope = 850;
// Cells a fine sigma spans on the grid (fewer only where detail pixels run out).
constexpr double kCellsPerFineSigma = 1.5;
// How far (in levels of luminance) a cell may lie from the skin's mean
// around it and still count fully as skin in the coarse tone: a blemish
// lies within it, a nostril or a deep fold beyond.
constexpr double kEdgeLevels = 60;

using Plane = std::vector<float>;

// A cell's change: blue, green, red, and the skin's weight around.
constexpr int kCellValues = 4;

// plane (width x height) convolved with a Gaussian of sigma cells, zero
// beyond its edges.
void Gaussian(Plane& plane, std::int32_t width, std::int32_t height, double sigma, Plane& scratch) {
  const auto radius = static_cast<std::int32_t>(std::ceil(3 * sigma));
  std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (std::int32_t i = -radius; i <= radius; ++i) total += std::exp(-0.5 * i * i / (sigma * sigma));
  for (std::int32_t i = -radius; i <= radius; ++i)
    kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / total);
  scratch.assign(plane.size(), 0.0f);
  for (std::int32_t y = 0; y < height; ++y) {
    const float* in = plane.data() + static_cast<std::size_t>(y) * width;
    float* out = scratch.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width; ++x) {
      float sum = 0;
      for (std::int32_t i = std::max(-radius, -x); i <= std::min(radius, width - 1 - x); ++i)
        sum += kernel[static_cast<std::size_t>(i + radius)] * in[x + i];
      out[x] = sum;
    }
  }
  std::fill(plane.begin(), plane.end(), 0.0f);
  for (std::int32_t y = 0; y < height; ++y) {
    float* out = plane.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t i = std::max(-radius, -y); i <= std::min(radius, height - 1 - y); ++i) {
      const float k = kernel[static_cast<std::size_t>(i + radius)];
      const float* in = scratch.data() + static_cast<std::size_t>(y + i) * width;
      for (std::int32_t x = 0; x < width; ++x) out[x] += k * in[x];
    }
  }
}

// values replaced by the skin's own average of them at sigma cells,
// Gaussian(w values) / Gaussian(w), or kept where no skin lies near;
// blurred_weight is Gaussian(w).
void SkinGaussian(Plane& values, const Plane& weight, const Plane& blurred_weight, std::int32_t width,
                  std::int32_t height, double sigma, Plane& scratch) {
  Plane weighted(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) weighted[i] = weight[i] * values[i];
  Gaussian(weighted, width, height, sigma, scratch);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (blurred_weight[i] > 1e-4f) values[i] = weighted[i] / blurred_weight[i];
}

// plane (width x height) replaced by its sums over boxes of 2 radius + 1
// cells, zero beyond its edges.
void BoxSums(Plane& plane, std::int32_t width, std::int32_t height, std::int32_t radius, Plane& scratch) {
  scratch.resize(plane.size());
  for (std::int32_t y = 0; y < height; ++y) {
    const float* in = plane.data() + static_cast<std::size_t>(y) * width;
    float* out = scratch.data() + static_cast<std::size_t>(y) * width;
    double sum = 0;
    for (std::int32_t x = 0; x < std::min(radius, width); ++x) sum += static_cast<double>(in[x]);
    for (std::int32_t x = 0; x < width; ++x) {
      if (x + radius < width) sum += static_cast<double>(in[x + radius]);
      if (x - radius - 1 >= 0) sum -= static_cast<double>(in[x - radius - 1]);
      out[x] = static_cast<float>(sum);
    }
  }
  std::vector<double> sums(static_cast<std::size_t>(width), 0.0);
  const auto row = [&](std::int32_t y) { return scratch.data() + static_cast<std::size_t>(y) * width; };
  for (std::int32_t y = 0; y < std::min(radius, height); ++y)
    for (std::int32_t x = 0; x < width; ++x) sums[x] += static_cast<double>(row(y)[x]);
  for (std::int32_t y = 0; y < height; ++y) {
    if (y + radius < height)
      for (std::int32_t x = 0; x < width; ++x) sums[x] += static_cast<double>(row(y + radius)[x]);
    if (y - radius - 1 >= 0)
      for (std::int32_t x = 0; x < width; ++x) sums[x] -= static_cast<double>(row(y - radius - 1)[x]);
    float* out = plane.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width; ++x) out[x] = static_cast<float>(sums[x]);
  }
}

// Means over boxes weighted by w: Mean(y) = sum(w y) / sum(w).
class WeightedBoxMeans {
 public:
  WeightedBoxMeans(const Plane& weight, std::int32_t width, std::int32_t height, std::int32_t radius)
      : weight_(weight), width_(width), height_(height), radius_(radius), sums_(weight) {
    BoxSums(sums_, width, height, radius, scratch_);
  }

  Plane Mean(const Plane& values) {
    Plane out(values.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = weight_[i] * values[i];
    BoxSums(out, width_, height_, radius_, scratch_);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = sums_[i] > 1e-3f ? out[i] / sums_[i] : 0.0f;
    return out;
  }

 private:
  const Plane& weight_;
  std::int32_t width_, height_, radius_;
  Plane sums_, scratch_;
};

// The change (three floats a cell) that lowers the middle band of a face's
// cells to its coarse tone (see the file's comment): colour and weight the
// cells' own, share how much of the change is this face's, cell_distance
// the eye distance in cells.
void MiddleBandChange(const std::array<Plane, 3>& colour, const Plane& weight, const Plane& share, std::int32_t width,
                      std::int32_t height, double cell_distance, std::vector<float>& change) {
  const std::size_t count = weight.size();
  // F: the skin's own average at the fine scale.
  Plane scratch, blurred_weight = weight;
  Gaussian(blurred_weight, width, height, kFineSigma * cell_distance, scratch);
  std::array<Plane, 3> fine = colour;
  for (Plane& channel : fine)
    SkinGaussian(channel, weight, blurred_weight, width, height, kFineSigma * cell_distance, scratch);
  // C: the mean of F over the skin around, twice: the second time each
  // cell counts less the further its luminance lies from the first mean's,
  // so that a nostril or a fold does not darken the skin around it.
  Plane luminance(count), range(count);
  for (std::size_t i = 0; i < count; ++i)
    luminance[i] = 0.114f * fine[0][i] + 0.587f * fine[1][i] + 0.299f * fine[2][i];
  const auto radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(kCoarseRadius * cell_distance)));
  const float spread = static_cast<float>(2 * kEdgeLevels * kEdgeLevels);
  const Plane first_mean = WeightedBoxMeans(weight, width, height, radius).Mean(luminance);
  for (std::size_t i = 0; i < count; ++i) {
    const float apart = luminance[i] - first_mean[i];
    range[i] = weight[i] * std::exp(-apart * apart / spread);
  }
  WeightedBoxMeans box(range, width, height, radius);
  // Where the photo's luminance at the structure scale slopes steeply (an
  // eye, a brow, the lips, the nose's sides, a fold, the jaw's shadow, the
  // face's outline), the skin keeps its own value: a blemish is too small
  // to slope there.
  Plane structure(count), structure_weight = weight;
  for (std::size_t i = 0; i < count; ++i)
    structure[i] = 0.114f * colour[0][i] + 0.587f * colour[1][i] + 0.299f * colour[2][i];
  Plane ones(count, 1.0f), reach(count, 1.0f);
  Gaussian(reach, width, height, kStructureSigma * cell_distance, scratch);
  SkinGaussian(structure, ones, reach, width, height, kStructureSigma * cell_distance, scratch);
  Gaussian(structure_weight, width, height, kStructureSigma * cell_distance, scratch);
  Plane kept(count, 0.0f);
  const auto slope_scale = static_cast<float>(cell_distance / (2 * kEdgeSlope));
  for (std::int32_t cy = 1; cy + 1 < height; ++cy)
    for (std::int32_t cx = 1; cx + 1 < width; ++cx) {
      const std::size_t i = static_cast<std::size_t>(cy) * width + cx;
      const float across = (structure[i + 1] - structure[i - 1]) * slope_scale;
      const auto line = static_cast<std::size_t>(width);
      const float down = (structure[i + line] - structure[i - line]) * slope_scale;
      kept[i] = std::exp(-0.5f * (across * across + down * down));
    }
  change.assign(kCellValues * count, 0.0f);
  for (int c = 0; c < 3; ++c) {
    const Plane coarse = box.Mean(fine[c]);
    for (std::size_t i = 0; i < count; ++i)
      if (weight[i] > 0) change[kCellValues * i + c] = (coarse[i] - fine[c][i]) * kept[i] * share[i];
  }
  // The skin's weight at the structure scale, for where the weight itself
  // follows the skin's texture (a guided filter's weight does).
  for (std::size_t i = 0; i < count; ++i) change[kCellValues * i + 3] = std::min(1.0f, structure_weight[i]);
}

}  // namespace

void SkinSmoothing::Build(const PixelImage& detail, std::int32_t full_width, std::int32_t full_height,
                          const std::vector<PlacedEye>& eyes, const SkinMask& skin) {
  *this = SkinSmoothing();
  full_width_ = full_width;
  full_height_ = full_height;
  detail_width_ = detail.Width();
  detail_height_ = detail.Height();
  const std::vector<FaceFrame> faces = FaceFramesFromEyes(eyes);
  if (faces.empty() || skin.Empty() || detail.Empty() || full_width <= 0 || full_height <= 0) return;
  // Each face on a thread of its own where threads can be had (a face a row).
  std::vector<FaceChange> changes(faces.size());
  const auto face_count = static_cast<std::int32_t>(faces.size());
  ForEachRowBand(face_count, std::int64_t{1} << 20, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t f = first; f < end; ++f)
      changes[static_cast<std::size_t>(f)] = ChangeOfFace(detail, faces, f, skin);
  });
  for (FaceChange& change : changes)
    if (change.width > 0) faces_.push_back(std::move(change));
}

SkinSmoothing::FaceChange SkinSmoothing::ChangeOfFace(const PixelImage& detail, const std::vector<FaceFrame>& faces,
                                                      std::int32_t index, const SkinMask& skin) const {
  const double pixel_x = static_cast<double>(full_width_) / detail_width_;
  const double pixel_y = static_cast<double>(full_height_) / detail_height_;
  const std::int32_t full_width = full_width_;
  const FaceFrame& face = faces[static_cast<std::size_t>(index)];
  const double detail_distance = face.distance / std::sqrt(pixel_x * pixel_y);
  const auto step = std::max<std::int32_t>(
      1, static_cast<std::int32_t>(std::floor(kFineSigma * detail_distance / kCellsPerFineSigma)));
  const double cell_distance = detail_distance / step;  // the eye distance in cells
  if (cell_distance < 8) return {};                     // too small a face to have a middle band
  // The face's head and neck on the detail copy, in whole cells.
  const PixelBounds bounds = HeadAndNeckBounds(face);
  FaceChange change;
  change.left = std::clamp(static_cast<std::int32_t>(std::floor(bounds.left / pixel_x)), 0, detail_width_);
  change.top = std::clamp(static_cast<std::int32_t>(std::floor(bounds.top / pixel_y)), 0, detail_height_);
  const std::int32_t end_x = std::clamp(static_cast<std::int32_t>(std::ceil(bounds.right / pixel_x)), 0, detail_width_);
  const std::int32_t end_y =
      std::clamp(static_cast<std::int32_t>(std::ceil(bounds.bottom / pixel_y)), 0, detail_height_);
  change.width = (end_x - change.left) / step;
  change.height = (end_y - change.top) / step;
  if (change.width < 2 || change.height < 2) return {};
  const std::int32_t width = change.width, height = change.height;
  const std::size_t count = static_cast<std::size_t>(width) * height;

  // Each cell: the mean of its detail pixels, its skin weight held to this
  // face's head and neck, and how much of the change is this face's where
  // heads overlap.
  std::array<Plane, 3> colour{Plane(count), Plane(count), Plane(count)};
  Plane weight(count), share(count);
  const double inverse = 1.0 / (step * step);
  for (std::int32_t cy = 0; cy < height; ++cy)
    for (std::int32_t cx = 0; cx < width; ++cx) {
      const std::size_t i = static_cast<std::size_t>(cy) * width + cx;
      std::uint32_t sums[3] = {0, 0, 0};
      for (std::int32_t dy = 0; dy < step; ++dy) {
        const std::uint8_t* p = detail.Row(change.top + cy * step + dy) + 3 * (change.left + cx * step);
        for (std::int32_t dx = 0; dx < 3 * step; ++dx) sums[dx % 3] += p[dx];
      }
      for (int c = 0; c < 3; ++c) colour[c][i] = static_cast<float>(sums[c] * inverse);
      const double x = (change.left + (cx + 0.5) * step) * pixel_x, y = (change.top + (cy + 0.5) * step) * pixel_y;
      const double region = HeadAndNeckOf(face, x, y);
      double regions = 0;
      for (const FaceFrame& other : faces) regions += HeadAndNeckOf(other, x, y);
      weight[i] = region > 0 ? static_cast<float>(skin.WeightAt(x, y)) : 0.0f;
      share[i] = static_cast<float>(region / std::max(1.0, regions));
    }

  MiddleBandChange(colour, weight, share, width, height, cell_distance, change.change);
  // The full-size columns the crop covers, each with the cells it lies between.
  change.step = step;
  change.first_column = std::clamp(static_cast<std::int32_t>(std::floor(change.left * pixel_x)), 0, full_width);
  change.end_column =
      std::clamp(static_cast<std::int32_t>(std::ceil((change.left + width * step) * pixel_x)), 0, full_width);
  for (std::int32_t x = change.first_column; x < change.end_column; ++x) {
    const double grid_x = std::clamp(((x + 0.5) / pixel_x - change.left) / step - 0.5, 0.0, width - 1.0);
    const auto cell = std::min(static_cast<std::int32_t>(grid_x), width - 2);
    change.columns.push_back({cell, static_cast<float>(grid_x - cell)});
  }
  return change;
}

void SkinSmoothing::SmoothRows(std::int32_t first, std::int32_t end, int strength, const SkinMask& skin,
                               std::uint8_t* rows) const {
  if (strength <= 0 || Empty()) return;
  std::vector<std::uint8_t> weights(static_cast<std::size_t>(full_width_));
  for (std::int32_t y = first; y < end; ++y)
    if (skin.Row(y, weights.data()))
      SmoothRow(y, strength, weights.data(), rows + static_cast<std::ptrdiff_t>(y - first) * 3 * full_width_);
}

void SkinSmoothing::SmoothRow(std::int32_t y, int strength, const std::uint8_t* skin_weights, std::uint8_t* row) const {
  const double pixel_y = static_cast<double>(full_height_) / detail_height_;
  const float scale = static_cast<float>(strength) / 100.0f;
  for (const FaceChange& face : faces_) {
    // Where row y's centre lies on the face's grid of cells.
    const double grid_y = ((y + 0.5) / pixel_y - face.top) / face.step - 0.5;
    if (grid_y <= -1 || grid_y >= face.height) continue;
    const double clamped = std::clamp(grid_y, 0.0, face.height - 1.0);
    const auto upper = std::min(static_cast<std::int32_t>(clamped), face.height - 2);
    const auto down = static_cast<float>(clamped - upper);
    const float* above = face.change.data() + static_cast<std::size_t>(upper) * kCellValues * face.width;
    const float* below = above + static_cast<std::size_t>(kCellValues) * face.width;
    for (std::int32_t x = face.first_column; x < face.end_column; ++x) {
      const std::uint8_t weight = skin_weights[x];
      if (weight == 0) continue;
      const Cell& cell = face.columns[static_cast<std::size_t>(x - face.first_column)];
      float values[kCellValues];
      for (int v = 0; v < kCellValues; ++v) {
        const std::size_t left = static_cast<std::size_t>(kCellValues * cell.left + v);
        const float top = above[left] + cell.across * (above[left + kCellValues] - above[left]);
        const float bottom = below[left] + cell.across * (below[left + kCellValues] - below[left]);
        values[v] = top + down * (bottom - top);
      }
      // The skin's weight, or the weight around where it is speckled (held
      // to twice its own, so that it never reaches into the eyes or lips).
      const float own = weight / 255.0f;
      const float k = scale * std::max(own, std::min(values[3], 2 * own));
      std::uint8_t* pixel = row + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const float value = pixel[c] + k * values[c];
        pixel[c] = value <= 0 ? 0 : value >= 255 ? 255 : static_cast<std::uint8_t>(value + 0.5f);
      }
    }
  }
}

}  // namespace quorvel
