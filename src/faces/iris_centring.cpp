#include "faces/iris_centring.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The search runs on a patch turned upright and scaled so that the eye
// distance is kPatchEyeDistance pixels: an iris (about a fifth of the eye
// distance across) is then some 8 pixels wide at every size.
constexpr double kPatchEyeDistance = 40;
constexpr int kIrisHalf = 3;   // the iris square: 7 x 7 patch pixels
constexpr int kSideWidth = 4;  // each side's square beside it
constexpr int kSideGap = 1;    // between the iris square and a side's
// A spot at the window's edge counts half of one at the start.
constexpr double kDistancePenalty = 0.5;

}  // namespace

IrisFound CentreOnIris(const PixelImage& picture, const IrisSearch& search) {
  IrisFound found{search.x, search.y, 0};
  if (picture.Empty() || !(search.eye_distance > 0) || picture.BitsPerPixel() != 24) return found;
  const double scale = kPatchEyeDistance / search.eye_distance;  // patch pixels per picture pixel
  const int window = static_cast<int>(std::lround(kIrisWindow * kPatchEyeDistance));
  const int reach = window + kIrisHalf + kSideGap + kSideWidth + 1;
  const int size = 2 * reach + 1;

  // The picture around the start, reduced by area to about the patch's
  // scale first when larger, then turned and scaled into the patch.
  const cv::Mat whole(picture.Height(), picture.Width(), CV_8UC3, const_cast<std::uint8_t*>(picture.Data()),
                      static_cast<std::size_t>(picture.Stride()));
  const double around = (reach + 2) * std::sqrt(2.0) / scale;
  const int x0 = std::max(0, static_cast<int>(std::floor(search.x - around)));
  const int y0 = std::max(0, static_cast<int>(std::floor(search.y - around)));
  const int x1 = std::min(picture.Width(), static_cast<int>(std::ceil(search.x + around)));
  const int y1 = std::min(picture.Height(), static_cast<int>(std::ceil(search.y + around)));
  if (x1 - x0 < 2 || y1 - y0 < 2) return found;
  cv::Mat part = whole(cv::Rect(x0, y0, x1 - x0, y1 - y0)), reduced;
  double across = 1, down = 1;
  if (scale < 0.5) {
    cv::resize(part, reduced,
               cv::Size(std::max(1, static_cast<int>(std::lround(part.cols * scale * 2))),
                        std::max(1, static_cast<int>(std::lround(part.rows * scale * 2)))),
               0, 0, cv::INTER_AREA);
    across = static_cast<double>(reduced.cols) / part.cols;
    down = static_cast<double>(reduced.rows) / part.rows;
  } else {
    reduced = part;
  }
  // Patch pixel (u, v) centre to picture point: start + R(roll) (u - reach, v - reach) / scale.
  const double c = std::cos(search.roll) / scale, s = std::sin(search.roll) / scale;
  const auto to_picture = [&](double u, double v) {
    return cv::Point2d(search.x + c * (u - reach) - s * (v - reach), search.y + s * (u - reach) + c * (v - reach));
  };
  // In reduced pixel centres: (p - (x0, y0)) * (across, down) - 0.5.
  const cv::Point2d origin = to_picture(0, 0);
  const cv::Mat map = (cv::Mat_<double>(2, 3) << c * across, -s * across, (origin.x - x0) * across - 0.5, s * down,
                       c * down, (origin.y - y0) * down - 0.5);
  cv::Mat patch;
  cv::warpAffine(reduced, patch, map, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);

  // Brightness with red counted double (skin is bright in red, every iris
  // colour dark), summed for any rectangle.
  cv::Mat brightness(size, size, CV_32F);
  for (int v = 0; v < size; ++v) {
    const auto* row = patch.ptr<std::uint8_t>(v);
    auto* out = brightness.ptr<float>(v);
    for (int u = 0; u < size; ++u) out[u] = static_cast<float>(row[3 * u] + row[3 * u + 1] + 2 * row[3 * u + 2]);
  }
  cv::Mat sums;
  cv::integral(brightness, sums, CV_64F);
  const auto mean = [&](int u0, int v0, int u1, int v1) {  // over [u0, u1) x [v0, v1), 0..255
    const double total =
        sums.at<double>(v1, u1) - sums.at<double>(v0, u1) - sums.at<double>(v1, u0) + sums.at<double>(v0, u0);
    return total / (4.0 * (u1 - u0) * (v1 - v0));
  };

  double best = 0;
  int best_u = reach, best_v = reach;
  for (int dv = -window; dv <= window; ++dv)
    for (int du = -window; du <= window; ++du) {
      const double distance = std::hypot(du, dv) / window;
      if (distance > 1) continue;
      const int u = reach + du, v = reach + dv;
      const double spot = mean(u - kIrisHalf, v - kIrisHalf, u + kIrisHalf + 1, v + kIrisHalf + 1);
      const int inner = kIrisHalf + kSideGap + 1, outer = inner + kSideWidth;
      const double left = mean(u - outer + 1, v - kIrisHalf, u - inner + 1, v + kIrisHalf + 1);
      const double right = mean(u + inner, v - kIrisHalf, u + outer, v + kIrisHalf + 1);
      const double contrast = (left + right) / 2 - spot;
      const double weighed = contrast * (1 - kDistancePenalty * distance * distance);
      if (weighed > best) {
        best = weighed;
        best_u = u;
        best_v = v;
        found.contrast = contrast;
      }
    }
  if (best > 0) {
    const cv::Point2d centre = to_picture(best_u, best_v);
    found.x = centre.x;
    found.y = centre.y;
  }
  return found;
}

}  // namespace quorvel
