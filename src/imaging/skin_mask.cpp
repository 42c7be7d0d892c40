// The skin weight of each face: a colour model learnt from the face's own
// cheeks, forehead and nose, with a plateau so that the skin gets full
// weight and not a speckle of mid weights; held inside the head-and-neck
// region the face's eyes place; the eyes, brows and lips cut out by shapes
// placed from the eyes; then smoothed along the photo's edges by a guided
// filter (luminance as the guide), so that the weight's edge follows the
// skin's and shows no halo or block.

#include "imaging/skin_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvel {

namespace {

double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// 1 inside the ellipse of half-axes (a, b) around (u0, v0), falling
// smoothly to 0 between elliptic radius inner and outer.
double Ellipse(double u, double v, double u0, double v0, double a, double b, double inner, double outer) {
  const double du = (u - u0) / a, dv = (v - v0) / b;
  return 1 - SmoothStep(inner, outer, std::sqrt(du * du + dv * dv));
}

// In eye distances, from the eyes' midpoint: the head (forehead to chin,
// cheek to cheek) and the neck below it, its weight fading out over more
// than an eye distance so that no edge shows where the skin goes on.
double HeadAndNeck(double u, double v) {
  const double head = Ellipse(u, v, 0, 0.45, 1.1, 1.6, 0.82, 1.0);
  const double neck =
      (1 - SmoothStep(0.6, 0.85, std::abs(u))) * SmoothStep(0.8, 1.0, v) * (1 - SmoothStep(2.3, 3.6, v));
  return std::max(head, neck);
}

// How tolerant the colour model is where: more on the cheeks and the nose
// (a flush or a red nose there is still skin), less towards the hairline,
// where hair of nearly the skin's colour begins.
double ColourTolerance(double u, double v) {
  return Ellipse(u, v, 0, 0.5, 0.75, 0.45, 0.7, 1.0) - 0.4 * SmoothStep(-0.55, -0.95, v);
}

// 1 where the skin is kept, 0 over the eyes, the brows and the lips.
double OutsideFeatures(const FaceFrame& face, double u, double v) {
  double keep = 1 - Ellipse(u, v, 0, 1.08, 0.36, 0.16, 1.0, 1.45);  // lips
  for (int e = 0; e < face.eye_count; ++e) {
    const double ue = face.U(face.eye_x[e], face.eye_y[e]), ve = face.V(face.eye_x[e], face.eye_y[e]);
    keep *= 1 - Ellipse(u, v, ue, ve, 0.23, 0.12, 1.0, 1.5);        // eye, lids and lashes
    keep *= 1 - Ellipse(u, v, ue, ve - 0.31, 0.3, 0.09, 1.0, 1.6);  // brow
  }
  return keep;
}

// A pixel's colour as the model sees it: two chromaticities that a shadow
// or a highlight hardly moves (red over green, green over blue, against the
// brightness) and the brightness itself.
struct SkinColour {
  double red_green, green_blue, level;
};

SkinColour ColourOf(const std::uint8_t* bgr) {
  const double b = bgr[0], g = bgr[1], r = bgr[2];
  const double sum = r + g + b;
  return {(r - g) / (sum + 24), (g - b) / (sum + 24), sum / 3};
}

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The colours of one face's skin: medians and spreads learnt from its own
// cheeks, forehead and nose.
struct SkinModel {
  double red_green = 0, green_blue = 0, level = 0;
  double red_green_spread = 0, green_blue_spread = 0;

  // 1 on the skin (a plateau to three spreads), falling to 0 at five;
  // a tolerance above 0 widens both and lowers the darkness still taken as
  // skin, one below 0 narrows them.
  double Weight(const SkinColour& colour, double tolerance) const {
    const double a = (colour.red_green - red_green) / red_green_spread;
    const double b = (colour.green_blue - green_blue) / green_blue_spread;
    const double distance = std::sqrt(a * a + b * b) / (1 + tolerance);
    const double by_colour = 1 - SmoothStep(3, 5, distance);
    const double by_level = SmoothStep(0.25 - 0.1 * tolerance, 0.5 - 0.2 * tolerance, colour.level / level);
    return by_colour * by_level;
  }
};

// The pixels of the picture whose centres lie in a face's box.
struct Box {
  std::int32_t left, top, right, bottom;  // right and bottom excluded
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
};

// The box around the face's head and neck region, grown by margin pixels.
Box BoxAround(const FaceFrame& face, std::int32_t width, std::int32_t height, double margin) {
  const PixelBounds bounds = HeadAndNeckBounds(face);
  const auto clamp = [](double value, std::int32_t limit) {
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  return {clamp(std::floor(bounds.left - margin), width), clamp(std::floor(bounds.top - margin), height),
          clamp(std::ceil(bounds.right + margin), width), clamp(std::ceil(bounds.bottom + margin), height)};
}

// The model from discs of 0.16 eye distances on both cheeks, the forehead
// and the nose; none (false) when too little of the face is in the picture.
bool LearnSkin(const PixelImage& picture, const FaceFrame& face, const Box& box, SkinModel& model) {
  constexpr double kDiscs[4][2] = {{-0.5, 0.55}, {0.5, 0.55}, {0, -0.5}, {0, 0.45}};
  constexpr double kRadius = 0.16;
  std::vector<SkinColour> samples;
  for (std::int32_t y = box.top; y < box.bottom; ++y)
    for (std::int32_t x = box.left; x < box.right; ++x) {
      const double u = face.U(x + 0.5, y + 0.5), v = face.V(x + 0.5, y + 0.5);
      for (const auto& disc : kDiscs)
        if ((u - disc[0]) * (u - disc[0]) + (v - disc[1]) * (v - disc[1]) <= kRadius * kRadius) {
          samples.push_back(ColourOf(picture.Row(y) + 3 * x));
          break;
        }
    }
  if (samples.size() < 4) return false;
  std::vector<double> levels;
  for (const SkinColour& sample : samples) levels.push_back(sample.level);
  model.level = std::max(Median(levels), 1.0);
  // A lash, a shadow or a lock of hair in a disc is left out.
  std::vector<double> red_green, green_blue;
  for (const SkinColour& sample : samples)
    if (sample.level >= 0.6 * model.level) {
      red_green.push_back(sample.red_green);
      green_blue.push_back(sample.green_blue);
    }
  model.red_green = Median(red_green);
  model.green_blue = Median(green_blue);
  const auto spread = [](const std::vector<double>& values, double median) {
    std::vector<double> deviations;
    for (double value : values) deviations.push_back(std::abs(value - median));
    return std::max(1.4826 * Median(deviations), 0.012);
  };
  model.red_green_spread = spread(red_green, model.red_green);
  model.green_blue_spread = spread(green_blue, model.green_blue);
  return true;
}

// Sums over boxes of 2 radius + 1 pixels (fewer at the edges), through a
// summed-area table.
class BoxMeans {
 public:
  BoxMeans(std::int32_t width, std::int32_t height, std::int32_t radius)
      : width_(width), height_(height), radius_(radius), sums_(static_cast<std::size_t>(width + 1) * (height + 1)) {}

  // out[i] = the mean of in over the box around pixel i.
  void Mean(const std::vector<double>& in, std::vector<double>& out) {
    const std::size_t stride = static_cast<std::size_t>(width_) + 1;
    for (std::int32_t y = 0; y < height_; ++y) {
      double row = 0;
      for (std::int32_t x = 0; x < width_; ++x) {
        row += in[static_cast<std::size_t>(y) * width_ + x];
        sums_[(y + 1) * stride + x + 1] = sums_[y * stride + x + 1] + row;
      }
    }
    out.resize(in.size());
    for (std::int32_t y = 0; y < height_; ++y) {
      const std::int32_t top = std::max(0, y - radius_), bottom = std::min(height_, y + radius_ + 1);
      for (std::int32_t x = 0; x < width_; ++x) {
        const std::int32_t left = std::max(0, x - radius_), right = std::min(width_, x + radius_ + 1);
        const double sum = sums_[bottom * stride + right] - sums_[top * stride + right] -
                           sums_[bottom * stride + left] + sums_[top * stride + left];
        out[static_cast<std::size_t>(y) * width_ + x] = sum / ((bottom - top) * (right - left));
      }
    }
  }

 private:
  std::int32_t width_, height_, radius_;
  std::vector<double> sums_;
};

// The guided filter of weight with guide (both width x height): the weight
// made, box by box, the linear function of the guide that fits it best, so
// that it keeps the guide's edges and smooths everything else away.
void GuidedFilter(const std::vector<double>& guide, std::vector<double>& weight, std::int32_t width,
                  std::int32_t height, std::int32_t radius, double epsilon) {
  BoxMeans box(width, height, radius);
  const std::size_t count = guide.size();
  std::vector<double> mean_guide, mean_weight, mean_square, mean_product, product(count);
  box.Mean(guide, mean_guide);
  box.Mean(weight, mean_weight);
  for (std::size_t i = 0; i < count; ++i) product[i] = guide[i] * guide[i];
  box.Mean(product, mean_square);
  for (std::size_t i = 0; i < count; ++i) product[i] = guide[i] * weight[i];
  box.Mean(product, mean_product);
  std::vector<double> slope(count), offset(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double variance = mean_square[i] - mean_guide[i] * mean_guide[i];
    const double covariance = mean_product[i] - mean_guide[i] * mean_weight[i];
    slope[i] = covariance / (variance + epsilon);
    offset[i] = mean_weight[i] - slope[i] * mean_guide[i];
  }
  box.Mean(slope, mean_guide);
  box.Mean(offset, mean_weight);
  for (std::size_t i = 0; i < count; ++i) weight[i] = std::clamp(mean_guide[i] * guide[i] + mean_weight[i], 0.0, 1.0);
}

// One face's weight (0..1) added to weight (width x height of picture) by
// the larger of the two.
void AddFace(const PixelImage& picture, const FaceFrame& face, std::vector<double>& weight) {
  const std::int32_t width = picture.Width(), height = picture.Height();
  const std::int32_t radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(0.07 * face.distance)));
  const Box box = BoxAround(face, width, height, 2.0 * radius);
  if (box.Width() <= 0 || box.Height() <= 0) return;
  SkinModel model;
  if (!LearnSkin(picture, face, box, model)) return;

  const std::size_t count = static_cast<std::size_t>(box.Width()) * box.Height();
  std::vector<double> guide(count), skin(count), allowed(count);
  for (std::int32_t y = box.top; y < box.bottom; ++y) {
    const std::uint8_t* row = picture.Row(y);
    for (std::int32_t x = box.left; x < box.right; ++x) {
      const std::size_t i = static_cast<std::size_t>(y - box.top) * box.Width() + (x - box.left);
      const double u = face.U(x + 0.5, y + 0.5), v = face.V(x + 0.5, y + 0.5);
      const SkinColour colour = ColourOf(row + 3 * x);
      guide[i] = colour.level / 255;
      allowed[i] = HeadAndNeck(u, v) * OutsideFeatures(face, u, v);
      skin[i] = allowed[i] > 0 ? model.Weight(colour, ColourTolerance(u, v)) * allowed[i] : 0;
    }
  }
  GuidedFilter(guide, skin, box.Width(), box.Height(), radius, 0.01);
  for (std::int32_t y = box.top; y < box.bottom; ++y)
    for (std::int32_t x = box.left; x < box.right; ++x) {
      const std::size_t i = static_cast<std::size_t>(y - box.top) * box.Width() + (x - box.left);
      double& out = weight[static_cast<std::size_t>(y) * width + x];
      // The smoothing never carries weight out of the region or onto the
      // features cut out.
      out = std::max(out, skin[i] * allowed[i]);
    }
}

}  // namespace

double HeadAndNeckOf(const FaceFrame& face, double x, double y) { return HeadAndNeck(face.U(x, y), face.V(x, y)); }

PixelBounds HeadAndNeckBounds(const FaceFrame& face) {
  PixelBounds bounds{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                     -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  for (double u : {-1.15, 1.15})
    for (double v : {-1.2, 3.65}) {
      const double x = face.mid_x + face.distance * (u * face.across_x + v * face.down_x);
      const double y = face.mid_y + face.distance * (u * face.across_y + v * face.down_y);
      bounds.left = std::min(bounds.left, x), bounds.right = std::max(bounds.right, x);
      bounds.top = std::min(bounds.top, y), bounds.bottom = std::max(bounds.bottom, y);
    }
  return bounds;
}

std::vector<FaceFrame> FaceFramesFromEyes(const std::vector<PlacedEye>& eyes) {
  const std::size_t count = eyes.size();
  const auto distance = [&](std::size_t i, std::size_t j) {
    return std::hypot((eyes[i].x - eyes[j].x) / 100.0, (eyes[i].y - eyes[j].y) / 100.0);
  };
  std::vector<std::size_t> nearest(count, count);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = 0; j < count; ++j)
      if (j != i && (nearest[i] == count || distance(i, j) < distance(i, nearest[i]))) nearest[i] = j;
  std::vector<FaceFrame> faces;
  std::vector<bool> used(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    if (used[i] || eyes[i].eye_distance <= 0) continue;
    const std::size_t j = nearest[i];
    const double own = eyes[i].eye_distance / 100.0;
    FaceFrame face;
    if (j < count && nearest[j] == i && !used[j] && distance(i, j) >= 0.4 * own && distance(i, j) <= 2.5 * own) {
      const bool i_left = eyes[i].x < eyes[j].x || (eyes[i].x == eyes[j].x && eyes[i].y < eyes[j].y);
      const PlacedEye& left = i_left ? eyes[i] : eyes[j];
      const PlacedEye& right = i_left ? eyes[j] : eyes[i];
      face.distance = distance(i, j);
      face.eye_x[0] = left.x / 100.0, face.eye_y[0] = left.y / 100.0;
      face.eye_x[1] = right.x / 100.0, face.eye_y[1] = right.y / 100.0;
      face.across_x = (face.eye_x[1] - face.eye_x[0]) / face.distance;
      face.across_y = (face.eye_y[1] - face.eye_y[0]) / face.distance;
      used[j] = true;
    } else {
      face.distance = own;
      face.eye_count = 1;
      face.eye_x[0] = face.eye_x[1] = eyes[i].x / 100.0;
      face.eye_y[0] = face.eye_y[1] = eyes[i].y / 100.0;
    }
    used[i] = true;
    face.down_x = -face.across_y;
    face.down_y = face.across_x;
    face.mid_x = (face.eye_x[0] + face.eye_x[1]) / 2;
    face.mid_y = (face.eye_y[0] + face.eye_y[1]) / 2;
    faces.push_back(face);
  }
  return faces;
}

void SkinMask::Build(const PixelImage& picture, std::int32_t full_width, std::int32_t full_height,
                     const std::vector<PlacedEye>& eyes) {
  *this = SkinMask();
  full_width_ = full_width;
  full_height_ = full_height;
  std::vector<FaceFrame> faces = FaceFramesFromEyes(eyes);
  if (faces.empty() || picture.Empty() || full_width <= 0 || full_height <= 0) return;
  PixelImage reduced;
  const PixelImage* source = &picture;
  if (std::max(picture.Width(), picture.Height()) > kWorkingScaleThreshold) {
    const WorkingSize size = ReducedSize(picture.Width(), picture.Height(), kWorkingLongerSide);
    reduced.SetSize(size.width, size.height);
    ReduceByArea(reduced, picture);
    source = &reduced;
  }
  width_ = source->Width();
  height_ = source->Height();
  const double scale_x = static_cast<double>(width_) / full_width, scale_y = static_cast<double>(height_) / full_height;
  std::vector<double> weight(static_cast<std::size_t>(width_) * height_, 0.0);
  for (FaceFrame& face : faces) {
    // The face's frame on the picture the weight is built on.
    face.mid_x *= scale_x, face.mid_y *= scale_y;
    for (int e = 0; e < 2; ++e) face.eye_x[e] *= scale_x, face.eye_y[e] *= scale_y;
    face.distance *= std::sqrt(scale_x * scale_y);
    if (face.distance < 2) continue;  // a face of a pixel or two: nothing to learn
    AddFace(*source, face, weight);
  }
  weight_.resize(weight.size());
  row_first_.assign(static_cast<std::size_t>(height_), width_);
  row_end_.assign(static_cast<std::size_t>(height_), 0);
  for (std::int32_t y = 0; y < height_; ++y)
    for (std::int32_t x = 0; x < width_; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
      weight_[i] = static_cast<std::uint8_t>(std::lround(weight[i] * 255));
      if (weight_[i] != 0) {
        row_first_[y] = std::min(row_first_[y], x);
        row_end_[y] = x + 1;
      }
    }
  columns_.reserve(static_cast<std::size_t>(full_width));
  for (std::int32_t x = 0; x < full_width; ++x) columns_.push_back(GridPlaceOf(x, full_width, width_));
  faces_ = static_cast<std::int32_t>(faces.size());
}

void SkinMask::Build(const WorkingScale& working, const PixelImage& original, const std::vector<PlacedEye>& eyes) {
  Build(working.Reduced() ? working.Picture() : original, working.FullWidth(), working.FullHeight(), eyes);
}

bool SkinMask::Row(std::int32_t y, std::uint8_t* out) const {
  if (Empty()) return false;
  const GridPlace row = GridPlaceOf(y, full_height_, height_);
  const std::int32_t first = std::min(row_first_[row.first], row_first_[row.second]);
  const std::int32_t end = std::max(row_end_[row.first], row_end_[row.second]);
  if (first >= end) return false;
  std::memset(out, 0, static_cast<std::size_t>(full_width_));
  // The full-size columns that reach built columns first .. end - 1: those
  // around them on the grid.
  const auto from =
      static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{first - 1} * full_width_ / width_));
  const auto to = static_cast<std::int32_t>(
      std::min<std::int64_t>(full_width_, (std::int64_t{end + 1} * full_width_ + width_ - 1) / width_));
  const std::uint8_t* upper = weight_.data() + static_cast<std::size_t>(row.first) * width_;
  const std::uint8_t* lower = weight_.data() + static_cast<std::size_t>(row.second) * width_;
  constexpr std::int32_t kOne = 64;  // GridPlace fractions
  for (std::int32_t x = from; x < to; ++x) {
    const GridPlace column = columns_[static_cast<std::size_t>(x)];
    const std::int32_t top = upper[column.first] * (kOne - column.fraction) + upper[column.second] * column.fraction;
    const std::int32_t bottom = lower[column.first] * (kOne - column.fraction) + lower[column.second] * column.fraction;
    out[x] = static_cast<std::uint8_t>((top * (kOne - row.fraction) + bottom * row.fraction + kOne * kOne / 2) >> 12);
  }
  return true;
}

double SkinMask::WeightAt(double x, double y) const {
  if (Empty()) return 0;
  const double gx = std::clamp(x * width_ / full_width_ - 0.5, 0.0, width_ - 1.0);
  const double gy = std::clamp(y * height_ / full_height_ - 0.5, 0.0, height_ - 1.0);
  const auto x0 = static_cast<std::int32_t>(gx), y0 = static_cast<std::int32_t>(gy);
  const std::int32_t x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, height_ - 1);
  const double fx = gx - x0, fy = gy - y0;
  const auto at = [&](std::int32_t cx, std::int32_t cy) {
    return weight_[static_cast<std::size_t>(cy) * width_ + cx] / 255.0;
  };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

void SkinMask::WritePicture(PixelImage& grey) const {
  grey.SetSize(full_width_, full_height_);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(full_width_));
  for (std::int32_t y = 0; y < full_height_; ++y) {
    if (!Row(y, row.data())) continue;
    std::uint8_t* out = grey.Row(y);
    for (std::int32_t x = 0; x < full_width_; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
  }
}

}  // namespace quorvel
