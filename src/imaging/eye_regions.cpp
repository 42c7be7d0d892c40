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

// A unit vector along an eye's line, rightwards on the picture.
struct EyeLine {
  double x, y;
};

// The line from eye `index` to its face's other eye: the eye whose distance
// from it is nearest its eye distance, within a third either way, among those
// whose own eye distance is as near. (The two eyes of a face found lie their
// eye distance apart; eyes placed by hand take the eye distance of the
// others, which fits their face only roughly.) Level when there is none.
EyeLine EyeLineOf(const std::vector<PlacedEye>& eyes, std::size_t index) {
  constexpr double kMatch = 1.0 / 3.0;
  const PlacedEye& eye = eyes[index];
  EyeLine line{1, 0};
  double best = kMatch;
  for (std::size_t other = 0; other < eyes.size(); ++other) {
    if (other == index) continue;
    const std::int64_t step_x = std::int64_t{eyes[other].x} - eye.x, step_y = std::int64_t{eyes[other].y} - eye.y;
    const auto dx = static_cast<double>(step_x), dy = static_cast<double>(step_y);
    const double apart = std::sqrt(dx * dx + dy * dy);
    const double mismatch = std::abs(apart / eye.eye_distance - 1.0);
    const double sizes = std::abs(static_cast<double>(eyes[other].eye_distance) / eye.eye_distance - 1.0);
    if (apart <= 0 || mismatch >= best || sizes >= kMatch) continue;
    best = mismatch;
    const double sign = step_x < 0 || (step_x == 0 && step_y < 0) ? -1.0 : 1.0;
    line = {sign * dx / apart, sign * dy / apart};
  }
  return line;
}

EyeRegion RegionOf(const PlacedEye& eye, EyeLine line, double size_factor, std::int32_t width, std::int32_t height) {
  EyeRegion region{};
  region.centre_x = eye.x / kHundredths;
  region.centre_y = eye.y / kHundredths;
  region.along_x = line.x;
  region.along_y = line.y;
  region.size = eye.eye_distance / kHundredths * size_factor;
  // The bounding box of the edge's ellipse of the larger height, turned to the line.
  const double half_width = kEyeEdgeHalfWidth * region.size;
  const double half_height = std::max(kEyeEdgeAbove, kEyeEdgeBelow) * region.size;
  const double wide = half_width * half_width, high = half_height * half_height;
  const double reach_x = std::sqrt(wide * line.x * line.x + high * line.y * line.y);
  const double reach_y = std::sqrt(wide * line.y * line.y + high * line.x * line.x);
  const auto clamp_to = [](double value, std::int32_t most) {
    return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(most)));
  };
  region.first_column = clamp_to(std::floor(region.centre_x - reach_x), width);
  region.end_column = clamp_to(std::ceil(region.centre_x + reach_x) + 1, width);
  region.first_row = clamp_to(std::floor(region.centre_y - reach_y), height);
  region.end_row = clamp_to(std::ceil(region.centre_y + reach_y) + 1, height);
  return region;
}

// A point's place in the region's frame, in eye distances (at the pupil
// position): along the eye line and across it, downwards.
struct FramePlace {
  double along, across;
};

FramePlace PlaceInFrame(const EyeRegion& region, double x, double y) {
  const double dx = x - region.centre_x, dy = y - region.centre_y;
  return {(dx * region.along_x + dy * region.along_y) / region.size,
          (dy * region.along_x - dx * region.along_y) / region.size};
}

// The distance of a place from the centre, 1 on the quarter ellipse of
// half-width `half_width` and the height above or below, as it lies.
double QuarterEllipticDistance(FramePlace place, double half_width, double above, double below) {
  const double a = place.along / half_width, b = place.across / (place.across < 0 ? above : below);
  return std::sqrt(a * a + b * b);
}

double EdgeDistance(FramePlace place) {
  return QuarterEllipticDistance(place, kEyeEdgeHalfWidth, kEyeEdgeAbove, kEyeEdgeBelow);
}

// Full weight inside the core, none beyond the edge, and between them a
// smoothstep of where the place lies from the core's edge to the region's
// on the line from the centre through it.
std::uint8_t WeightAt(FramePlace place) {
  const double edge = EdgeDistance(place);
  if (edge >= 1.0) return 0;
  const double core = QuarterEllipticDistance(place, kEyeCoreHalfWidth, kEyeCoreAbove, kEyeCoreBelow);
  if (core <= 1.0) return 255;
  // Along that line the core's edge lies at 1 / core of the way to the
  // place, the region's at 1 / edge.
  const double t = std::clamp(edge * (core - 1.0) / (core - edge), 0.0, 1.0);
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

std::vector<EyeRegion> EyeRegionsOf(const std::vector<PlacedEye>& eyes, int pupil_position, std::int32_t width,
                                    std::int32_t height) {
  for (const PlacedEye& eye : eyes)
    if (eye.eye_distance <= 0) throw std::invalid_argument("an eye region needs a positive eye distance");
  const double size_factor = EyeRegionSizeFactor(pupil_position);
  std::vector<EyeRegion> regions;
  regions.reserve(eyes.size());
  for (std::size_t i = 0; i < eyes.size(); ++i)
    regions.push_back(RegionOf(eyes[i], EyeLineOf(eyes, i), size_factor, width, height));
  return regions;
}

EdgePoint EyeRegionEdgeAt(const EyeRegion& region, double angle) {
  const double along = std::cos(angle), across = std::sin(angle);
  const double distance = EdgeDistance({along, across});  // of the unit step
  const double reach = region.size / distance;
  return {region.centre_x + reach * (along * region.along_x - across * region.along_y),
          region.centre_y + reach * (along * region.along_y + across * region.along_x)};
}

namespace {

void WriteRegionRows(const std::vector<EyeRegion>& regions, std::int32_t width, std::int32_t first, std::int32_t end,
                     std::uint8_t* out) {
  const auto row_bytes = static_cast<std::size_t>(3) * static_cast<std::size_t>(width);
  for (std::int32_t y = first; y < end; ++y) {
    std::uint8_t* row = out + static_cast<std::size_t>(y - first) * row_bytes;
    std::memset(row, 0, row_bytes);
    for (const EyeRegion& region : regions) {
      if (y < region.first_row || y >= region.end_row) continue;
      for (std::int32_t x = region.first_column; x < region.end_column; ++x) {
        const std::uint8_t weight = WeightAt(PlaceInFrame(region, x + 0.5, y + 0.5));
        std::uint8_t* pixel = row + 3 * std::ptrdiff_t{x};
        if (weight > pixel[0]) std::memset(pixel, weight, 3);
      }
    }
  }
}

}  // namespace

void BuildEyeRegionMask(PixelImage& mask, const std::vector<PlacedEye>& eyes, int pupil_position) {
  const std::vector<EyeRegion> regions = EyeRegionsOf(eyes, pupil_position, mask.Width(), mask.Height());
  ForEachRowBand(mask.Height(), mask.Width(), [&](std::int32_t first, std::int32_t end) {
    WriteRegionRows(regions, mask.Width(), first, end, mask.Data() + first * mask.Stride());
  });
}

MaskRowsForEyes::MaskRowsForEyes(WorkingScale& working, const std::vector<PlacedEye>& eyes, int pupil_position)
    : working_(working), regions_(EyeRegionsOf(eyes, pupil_position, working.FullWidth(), working.FullHeight())) {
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
  const std::vector<EyeRegion> regions = EyeRegionsOf(eyes, pupil_position, 1, 1);
  std::optional<std::size_t> nearest;
  double nearest_distance = 1.0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const double distance = EdgeDistance(PlaceInFrame(regions[i], x, y));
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
