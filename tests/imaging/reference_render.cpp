/*
 * Renders a picture one channel at a time: the frame is copied from the original, the inside is
 * shaded by the differences between neighbouring pixels, weighted by the mask, and two optional
 * tone curves follow. Shading reads the original and writes the result, so it doesn't see shaded
 * neighbours; the curves then rewrite the result in place. The reciprocals are computed once, on
 * first use, and kept in static locals.
 */
#include "reference_render.h"

#include <cfenv>
#include <cmath>

namespace quorvel::reference {

namespace {

// The caller's rounding mode is put back before returning, since all later arithmetic depends on
// it. A quotient folded at compile time would ignore the mode set here.
long double DivideUnder(int rounding, long double numerator, long double denominator) {
  const int saved = std::fegetround();
  std::fesetround(rounding);
  volatile long double n = numerator, d = denominator;  // keep the division at run time
  const long double quotient = n / d;
  std::fesetround(saved);
  return quotient;
}

// The whole part of v, toward zero. The x87 conversion switches the
// control word and is slow enough to dominate the sweeps; this goes through
// double (which may round across a whole number) and corrects in extended.
long long TruncateTowardZero(long double v) {
  // A value just under 256 in extended becomes 256.0 as a double; the first loop then steps back
  // to 255. The value must fit in long long, which callers see to beforehand.
  long long whole = static_cast<long long>(static_cast<double>(v));
  if (v >= 0) {
    while (whole > v) --whole;
    while (whole + 1 <= v) ++whole;
  } else {
    while (whole < v) ++whole;
    while (whole - 1 >= v) --whole;
  }
  return whole;
}

}  // namespace

long double R255Upward() { return DivideUnder(FE_UPWARD, 1, 255); }
long double R3Upward() { return DivideUnder(FE_UPWARD, 1, 3); }
long double R255Nearest() { return DivideUnder(FE_TONEAREST, 1, 255); }

// Weight 255, strength 1 and a difference sum of 30 give a shade of about 10. Each product is
// rounded, so the order of the factors is part of the definition. A negative strength gives a
// negative shade, which lightens.
long double LiteralShade(int weight, int difference_sum, float strength) {
  static const long double r255 = R255Upward();
  static const long double r3 = R3Upward();
  long double a = static_cast<long double>(weight) * static_cast<long double>(strength);
  a = a * r255;
  a = static_cast<long double>(difference_sum) * a;
  return a * r3;
}

// The fraction is dropped, not rounded: source 100 with shade 10.4 leaves 89.6 and gives 89.
std::uint8_t LiteralShadedValue(int source, long double shade) {
  const long double v = static_cast<long double>(source) - shade;
  // Whole parts beyond -1 and 256 clamp alike, and may exceed every integer type.
  if (v <= -1) return 0;
  if (v >= 256) return 255;
  long long value = TruncateTowardZero(v);
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<std::uint8_t>(value);
}

// Only pixels with a neighbour on all four sides are written, so a picture under 3 pixels wide or
// high is left untouched. dst must be a different picture from src, or the differences would be
// taken from shaded rows.
void LiteralShadeEdges(PixelImage& dst, float strength, const PixelImage& src, const PixelImage& weight) {
  const int width = dst.Width(), height = dst.Height();
  for (int y = 1; y <= height - 2; ++y) {
    const std::uint8_t* above = src.Row(y - 1);
    const std::uint8_t* here = src.Row(y);
    const std::uint8_t* below = src.Row(y + 1);
    const std::uint8_t* m = weight.Row(y);
    std::uint8_t* d = dst.Row(y);
    for (int x = 1; x <= width - 2; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int i = 3 * x + c;
        const int dv = std::abs(below[i] - above[i]);
        // Three bytes to either side is the same channel of the left and right neighbour.
        const int dh = std::abs(here[i + 3] - here[i - 3]);
        d[i] = LiteralShadedValue(here[i], LiteralShade(m[i], dv + dh, strength));
      }
    }
  }
}

// The power is taken in double and the product in extended, then truncated: value 64 with exponent
// 0.5 gives 127.75 and so 127.
std::uint8_t LiteralGammaValue(int value, float exponent) {
  static const long double r255 = R255Nearest();
  const long double p = static_cast<long double>(value) * r255;
  const long double q = static_cast<long double>(std::pow(static_cast<double>(p), static_cast<double>(exponent)));
  const long double r = q * 255.0L;
  return static_cast<std::uint8_t>(TruncateTowardZero(r) & 0xFF);
}

// A logistic curve centred on half brightness, shifted and stretched by its own values at both
// ends so that black stays 0. With width 1, value 64 falls to 18; a smaller positive width makes
// the middle steeper.
std::uint8_t LiteralSigmoidValue(int value, float width) {
  static const long double r255 = R255Nearest();
  const long double a = static_cast<long double>(width);
  const float t = static_cast<float>(static_cast<long double>(value) * r255);
  const long double z = (5.0L - 10.0L * static_cast<long double>(t)) / a;
  const float s1 = static_cast<float>(1.0L / (static_cast<long double>(std::exp(static_cast<double>(z))) + 1.0L));
  // The two end values stay in extended while t, s1, n and f are narrowed to float. Dropping or
  // adding a cast changes the rounding and can move a byte.
  const long double s_lo = 1.0L / (static_cast<long double>(std::exp(static_cast<double>(5.0L / a))) + 1.0L);
  const long double s_hi = 1.0L / (static_cast<long double>(std::exp(static_cast<double>(-5.0L / a))) + 1.0L);
  const float n = static_cast<float>(static_cast<long double>(s1) - s_lo);
  const float f = static_cast<float>(static_cast<long double>(n) / (s_hi - s_lo));
  return static_cast<std::uint8_t>(TruncateTowardZero(static_cast<long double>(f) * 255.0L) & 0xFF);
}

void LiteralApplyGamma(PixelImage& image, float exponent) {
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* row = image.Row(y);
    for (int i = 0; i < 3 * image.Width(); ++i) row[i] = LiteralGammaValue(row[i], exponent);
  }
}

void LiteralApplySigmoid(PixelImage& image, float width) {
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* row = image.Row(y);
    for (int i = 0; i < 3 * image.Width(); ++i) row[i] = LiteralSigmoidValue(row[i], width);
  }
}

// The result must already have the original's size, as nothing here sets it.
void LiteralRenderResult(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                         const RenderParameters& parameters) {
  const int width = original.Width(), height = original.Height();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Shading skips the frame but the curves cover the whole picture. Without this reset, a
      // second rendering would put the curves on the frame twice.
      if (y == 0 || y == height - 1 || x == 0 || x == width - 1) result.SetPixel(x, y, original.Pixel(x, y));
    }
  }
  LiteralShadeEdges(result, parameters.edge_strength, original, mask);
  if (!parameters.tone_curves) return;
  // The curves don't commute and each truncates to a byte, so gamma has to come first.
  LiteralApplyGamma(result, parameters.gamma_exponent);
  LiteralApplySigmoid(result, parameters.curve_width);
}

}  // namespace quorvel::reference
