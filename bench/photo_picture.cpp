/*
 * Paints a synthetic photograph, three bytes a pixel, in layers: a shaded base, ellipses that tint
 * it, grain, and dark discs blended on top. All random choices come from one generator, drawn on
 * in a fixed order: the shapes, one grain value a pixel row by row, then the spots. Adding,
 * dropping or moving a draw therefore changes whatever is painted after it, and the pixel loop
 * cannot be split among threads as it stands.
 */
#include "bench/photo_picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel::bench {

namespace {

// Small, fast and fully determined by its seed (xorshift32).
class Random {
 public:
  // Shifts and XORs turn a zero state into zero again, so a seed of 0 is replaced by 1.
  explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Both ends are included: Between(2, 9) adds 2 to a remainder by 8, which is 0 to 7. high must
  // not be below low, since high = low - 1 would divide by zero.
  int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1)); }

 private:
  std::uint32_t state_;
};

std::uint8_t ClampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

struct Ellipse {
  double cx, cy, rx, ry;
  int blue, green, red;  // colour added inside (may be negative)
};

}  // namespace

PictureSize PhotoSize(double megapixels) {
  // At 3:2 the area is 1.5 * height * height, hence the factor 2/3: 24 megapixels give the root of
  // 16 million, 4000, and a width of 6000.
  const double height = std::sqrt(megapixels * 1e6 * 2.0 / 3.0);
  return {static_cast<std::int32_t>(std::lround(height * 1.5)), static_cast<std::int32_t>(std::lround(height))};
}

void MakePhotoPicture(PixelImage& picture, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  picture.SetSize(width, height);
  // Has to come before the shapes are placed: at width 0, Between(0, width - 1) would take a
  // remainder by zero.
  if (picture.Empty()) return;
  Random random(seed);

  // A handful of large soft shapes (face, hair, background blocks): edges
  // of every strength once the grain is added.
  std::vector<Ellipse> shapes;
  for (int i = 0; i < 6; ++i) {
    // The braces guarantee that the draws run left to right, which plain function arguments would
    // not. The radii stay at 2 or more, so the division by them below is sound.
    shapes.push_back({random.Between(0, width - 1) * 1.0, random.Between(0, height - 1) * 1.0,
                      std::max(2.0, width * (0.1 + 0.05 * random.Between(0, 6))),
                      std::max(2.0, height * (0.1 + 0.05 * random.Between(0, 6))), random.Between(-60, 40),
                      random.Between(-60, 40), random.Between(-60, 40)});
  }

  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.Row(y);
    const double fy = static_cast<double>(y) / height;
    for (std::int32_t x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width;
      // Skin-like base with a gentle light fall-off across the picture.
      int red = 215 - static_cast<int>(40 * fy) + static_cast<int>(15 * std::sin(6.0 * fx));
      int green = 170 - static_cast<int>(35 * fy) + static_cast<int>(10 * std::cos(5.0 * fx + 3.0 * fy));
      int blue = 140 - static_cast<int>(30 * fx);
      for (const Ellipse& e : shapes) {
        const double dx = (x - e.cx) / e.rx, dy = (y - e.cy) / e.ry;
        if (dx * dx + dy * dy < 1.0) {
          red += e.red;
          green += e.green;
          blue += e.blue;
        }
      }
      // -6 to 6, one value shared by the three channels, so the grain changes brightness and
      // hardly the hue.
      const int grain = static_cast<int>(random.Next() % 13) - 6;
      row[3 * x + 0] = ClampByte(blue + grain);
      row[3 * x + 1] = ClampByte(green + grain);
      row[3 * x + 2] = ClampByte(red + grain);
    }
  }

  // Pupil-like spots: small dark discs with a soft rim, kept inside the picture.
  for (int i = 0; i < kPhotoSpotCount; ++i) {
    const int radius = random.Between(2, 9);
    const int cx = random.Between(0, std::max(0, width - 1));
    const int cy = random.Between(0, std::max(0, height - 1));
    const int core = random.Between(5, 45);
    for (int y = std::max(0, cy - radius - 1); y <= std::min(height - 1, cy + radius + 1); ++y) {
      std::uint8_t* row = picture.Row(y);
      for (int x = std::max(0, cx - radius - 1); x <= std::min(width - 1, cx + radius + 1); ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (d > radius + 1.0) continue;
        // With radius 5, a distance of 5 gives 1, 5.25 gives 0.75 and 6 gives 0, which is why the
        // loops reach one pixel past the radius.
        const double inside = std::clamp(radius + 1.0 - d, 0.0, 1.0);  // 1 in the disc, soft at the rim
        for (int c = 0; c < 3; ++c) {
          const int old = row[3 * x + c];
          // Moves the old value towards core by the share inside: 200 with core 20 and inside 0.5
          // becomes 110 in blue. Green and red aim 3 and 6 higher.
          row[3 * x + c] = ClampByte(static_cast<int>(std::lround(old + (core + c * 3 - old) * inside)));
        }
      }
    }
  }
}

}  // namespace quorvel::bench
