/*
 * Turns placed eyes into a mask of soft elliptical weights, and sizes, finds, prints and parses
 * those eyes. A PlacedEye holds whole hundredths of a pixel; RegionOf converts it to an ellipse in
 * pixels with clipped bounds, and WriteRegionRows paints the ellipses row by row. With no eyes
 * placed, the mask comes from the darkness threshold instead. Eyes parsed without a distance carry
 * 0 and must pass through SizeUnsizedEyes before a region is made from them.
 */
#include "imaging/eye_regions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

namespace {

constexpr double kHundredths = 100.0;

EyeRegion RegionOf(const PlacedEye& eye, double size_factor, std::int32_t width, std::int32_t height) {
  // The reach is a divisor in the distance formulas, so a zero eye distance must not get past
  // here.
  if (eye.eye_distance <= 0) throw std::invalid_argument("an eye region needs a positive eye distance");
  EyeRegion region{};
  region.centre_x = eye.x / kHundredths;
  region.centre_y = eye.y / kHundredths;
  region.reach_x = eye.eye_distance / kHundredths * kEyeRegionReach * size_factor;
  region.reach_y = region.reach_x * kEyeRegionHeight;
  const auto clamp_to = [](double value, std::int32_t most) {
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(most)));
  };
  region.first_column = clamp_to(std::floor(region.centre_x - region.reach_x), width);
  // The end is exclusive. Centre 10 and reach 4.5 give columns 5 to 15, so end 16, or 12 in a
  // picture 12 wide. Clamping happens in double before the cast, so a far-off eye cannot overflow
  // the integer; it ends up with an empty range.
  region.end_column = clamp_to(std::ceil(region.centre_x + region.reach_x) + 1, width);
  region.first_row = clamp_to(std::floor(region.centre_y - region.reach_y), height);
  region.end_row = clamp_to(std::ceil(region.centre_y + region.reach_y) + 1, height);
  return region;
}

// The distance of a pixel centre from the region's centre, 1 at its edge.
double EllipticDistance(const EyeRegion& region, std::int32_t x, std::int32_t y) {
  const double dx = (x + 0.5 - region.centre_x) / region.reach_x;
  const double dy = (y + 0.5 - region.centre_y) / region.reach_y;
  return std::sqrt(dx * dx + dy * dy);
}

std::uint8_t WeightAt(double distance) {
  // t runs from 0 at the core's rim to 1 at the ellipse's edge, and the cubic leaves both ends
  // with zero slope, so no ring shows. Halfway, t = 0.5 gives weight 0.5, stored as 128. Corners
  // of the bounding box lie beyond 1 and get 0.
  const double t = std::clamp((distance - kEyeRegionCore) / (1.0 - kEyeRegionCore), 0.0, 1.0);
  const double weight = 1.0 - t * t * (3.0 - 2.0 * t);
  return static_cast<std::uint8_t>(weight * 255.0 + 0.5);
}

std::int32_t Hundredths(double pixels) { return static_cast<std::int32_t>(std::lround(pixels * kHundredths)); }

}  // namespace

PlacedEye PlaceEye(double x, double y, double eye_distance) {
  return {Hundredths(x), Hundredths(y), Hundredths(eye_distance)};
}

// Position 80 gives factor 1, 0 gives 0.5 and 255 about 2.09. The factor must stay positive, as it
// scales the reach.
double EyeRegionSizeFactor(int pupil_position) { return (pupil_position + 80) / 160.0; }

namespace {

std::vector<EyeRegion> RegionsOf(const std::vector<PlacedEye>& eyes, int pupil_position, std::int32_t width,
                              std::int32_t height) {
  const double size_factor = EyeRegionSizeFactor(pupil_position);
  std::vector<EyeRegion> regions;
  regions.reserve(eyes.size());
  for (const PlacedEye& eye : eyes) regions.push_back(RegionOf(eye, size_factor, width, height));
  return regions;
}

void WriteRegionRows(const std::vector<EyeRegion>& regions, std::int32_t width, std::int32_t first, std::int32_t end,
                     std::uint8_t* out) {
  const auto row_bytes = static_cast<std::size_t>(3) * static_cast<std::size_t>(width);
  for (std::int32_t y = first; y < end; ++y) {
    std::uint8_t* row = out + static_cast<std::size_t>(y - first) * row_bytes;
    // Clearing comes first because the comparison below reads the pixel back, and rows outside
    // every region must still end up black.
    std::memset(row, 0, row_bytes);
    for (const EyeRegion& region : regions) {
      if (y < region.first_row || y >= region.end_row) continue;
      for (std::int32_t x = region.first_column; x < region.end_column; ++x) {
        const std::uint8_t weight = WeightAt(EllipticDistance(region, x, y));
        std::uint8_t* pixel = row + 3 * std::ptrdiff_t{x};
        // Where eyes overlap the larger weight stays, so their order doesn't matter. The three
        // channels are equal, so comparing the first is enough.
        if (weight > pixel[0]) std::memset(pixel, weight, 3);
      }
    }
  }
}

}  // namespace

void BuildEyeRegionMask(PixelImage& mask, const std::vector<PlacedEye>& eyes, int pupil_position) {
  const std::vector<EyeRegion> regions = RegionsOf(eyes, pupil_position, mask.Width(), mask.Height());
  ForEachRowBand(mask.Height(), mask.Width(), [&](std::int32_t first, std::int32_t end) {
    WriteRegionRows(regions, mask.Width(), first, end, mask.Data() + first * mask.Stride());
  });
}

MaskRowsForEyes::MaskRowsForEyes(WorkingScale& working, const std::vector<PlacedEye>& eyes, int pupil_position)
    : working_(working), regions_(RegionsOf(eyes, pupil_position, working.FullWidth(), working.FullHeight())) {
  // Only the threshold path needs the working-scale mask. It is built once here, before Rows
  // enlarges parts of it.
  if (regions_.empty()) working.BuildMask(DarknessThreshold(pupil_position));
}

void MaskRowsForEyes::Rows(std::int32_t first, std::int32_t end, std::uint8_t* out) const {
  if (regions_.empty())
    EnlargeMaskRows(working_, first, end, out);
  else
    WriteRegionRows(regions_, working_.FullWidth(), first, end, out);
}

void BuildMaskForEyes(PixelImage& mask, const PixelImage& original, WorkingScale& working,
                      const std::vector<PlacedEye>& eyes, int pupil_position) {
  if (eyes.empty()) {
    BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(pupil_position));
    return;
  }
  if (mask.Width() != original.Width() || mask.Height() != original.Height())
    throw std::invalid_argument("BuildMaskForEyes: the mask and the source picture differ in size");
  BuildEyeRegionMask(mask, eyes, pupil_position);
}

std::int32_t EyeDistanceForNewEye(const std::vector<PlacedEye>& eyes, std::int32_t width, std::int32_t height) {
  std::vector<std::int32_t> distances;
  for (const PlacedEye& eye : eyes)
    if (eye.eye_distance > 0) distances.push_back(eye.eye_distance);
  // With no sized eye to go by, a tenth of the longer side is used: 4000 x 3000 gives 400 pixels,
  // returned as 40000. The floor of 100, one pixel, keeps tiny pictures from yielding 0.
  if (distances.empty()) return std::max<std::int32_t>(Hundredths(std::max(width, height) / 10.0), 100);
  // The lower median, so the result is a distance some eye really has and one outlier hardly moves
  // it: 900, 1000, 1200 and 5000 give 1000.
  const auto middle = distances.begin() + static_cast<std::ptrdiff_t>((distances.size() - 1) / 2);
  std::nth_element(distances.begin(), middle, distances.end());
  return *middle;
}

std::optional<std::size_t> EyeAt(const std::vector<PlacedEye>& eyes, double x, double y, int pupil_position) {
  std::optional<std::size_t> nearest;
  double nearest_distance = 1.0;
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    // The 1 x 1 size affects only the clipped bounds, which go unused here; centre and reach don't
    // depend on it.
    const EyeRegion region = RegionOf(eyes[i], EyeRegionSizeFactor(pupil_position), 1, 1);
    const double dx = (x - region.centre_x) / region.reach_x, dy = (y - region.centre_y) / region.reach_y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    // Distances are relative to each eye's own reach, and starting at 1 limits hits to points
    // within an ellipse, edge included. On a tie the later eye wins.
    if (distance <= nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

std::string EyeText(const PlacedEye& eye) {
  const auto decimal = [](std::int32_t hundredths) {
    char text[32];
    // The sign is written separately because -50 / 100 is 0 and would lose it; this way -50 prints
    // as "-0.50". The 64-bit magnitude also holds the lowest 32-bit value.
    const char* sign = hundredths < 0 ? "-" : "";
    const std::int64_t magnitude = std::abs(std::int64_t{hundredths});
    std::snprintf(text, sizeof text, "%s%lld.%02lld", sign, static_cast<long long>(magnitude / 100),
                  static_cast<long long>(magnitude % 100));
    return std::string(text);
  };
  return decimal(eye.x) + "," + decimal(eye.y) + "," + decimal(eye.eye_distance);
}

std::optional<PlacedEye> ParseEyeText(const std::string& text) {
  std::vector<std::int32_t> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The number must fill its whole part, so "1.5px", "1,,2" and a trailing comma are refused.
    // The limit of 1e7 pixels becomes 1e9 hundredths, which still fits 32 bits.
    if (part.empty() || error != std::errc{} || end != part.data() + part.size() || !std::isfinite(value) ||
        std::abs(value) > 1e7)
      return std::nullopt;
    values.push_back(Hundredths(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() < 2 || values.size() > 3) return std::nullopt;
  PlacedEye eye{values[0], values[1], values.size() == 3 ? values[2] : 0};
  // Tested after rounding, so "10,20,0.001" is refused too. A distance of 0 therefore always means
  // that none was given.
  if (values.size() == 3 && eye.eye_distance <= 0) return std::nullopt;
  return eye;
}

void SizeUnsizedEyes(std::vector<PlacedEye>& eyes, std::int32_t width, std::int32_t height) {
  // Worked out once before the loop, so every unsized eye gets the same distance, taken from the
  // sized ones alone.
  const std::int32_t distance = EyeDistanceForNewEye(eyes, width, height);
  for (PlacedEye& eye : eyes)
    if (eye.eye_distance <= 0) eye.eye_distance = distance;
}

}  // namespace quorvel
