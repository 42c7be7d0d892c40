// How the retouching of a portrait changes with its resolution: a small
// portrait and enlargements of it are retouched at the same slider
// positions, reduced back to the small size and compared. Prints, for the
// native rendering, the working-scale rendering and two alternatives tried
// for it, the ratio of the shading's change to the small picture's and the
// mean difference of the results.  Run by hand:
//   scale_invariance_report SMALL.bmp LARGE.bmp...   (SMALL: the 512 px sample)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/picture_files.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/tone_curves.h"
#include "imaging/working_scale.h"
#include "scale_measures.h"

namespace quorvel {
namespace {

using testing::Region;

PixelImage Load(const std::string& file_name) {
  PixelImage picture;
  LoadPictureFile(picture, file_name);
  // The loops below step three bytes per pixel, so other depths are converted first.
  picture.ConvertTo24Bits();
  return picture;
}

// Folds both tone curves into one lookup indexed by a channel value. The alternatives apply it
// themselves after their shading; the shade of 0 plays no part, as just the gamma exponent and the
// curve width are read.
ByteTable StartCurves() {
  const RenderParameters start = ParametersFromSliders(0, kWhitenSlider.start, kContrastSlider.start);
  return ComposeTables(GammaTable(start.gamma_exponent), SigmoidTable(start.curve_width));
}

// A rendering of original at the given 美人化 position, other sliders at their start.
using Renderer = std::function<void(PixelImage& result, const PixelImage& original, int shade)>;

// Mask and shading both work on the picture's own pixels, whatever its size. The small picture's
// reference results come from here too, so the other renderers are measured against this one at
// the small size.
void Native(PixelImage& result, const PixelImage& original, int shade) {
  PixelImage mask;
  mask.CopyFrom(original);
  BuildEyeMask(mask, original, DarknessThreshold(kPupilSlider.start));
  result.CopyFrom(original);
  RenderResult(result, original, mask, ParametersFromSliders(shade, kWhitenSlider.start, kContrastSlider.start));
}

void Auto(PixelImage& result, const PixelImage& original, int shade) {
  WorkingScale working;
  // Has to come first: the mask and the rendering below both take this same prepared scale.
  working.Prepare(original, ScaleMode::kAuto);
  PixelImage mask;
  mask.CopyFrom(original);
  BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(kPupilSlider.start));
  result.CopyFrom(original);
  RenderResultAtScale(result, original, mask, working,
                      ParametersFromSliders(shade, kWhitenSlider.start, kContrastSlider.start));
}

// Bilinear value of channel c of a signed working-size field at full-size pixel (x, y).
double Bilinear(const std::vector<int>& field, std::int32_t w, std::int32_t h, double u, double v, int c) {
  // Centres beyond the outermost working pixels take the edge value instead of being extrapolated:
  // with w = 4, u = -0.375 becomes 0 and 3.4 becomes 3.
  u = std::clamp(u, 0.0, w - 1.0);
  v = std::clamp(v, 0.0, h - 1.0);
  const auto x0 = static_cast<std::int32_t>(u), y0 = static_cast<std::int32_t>(v);
  // At the last column or row the second neighbour is the first one again, which keeps the read
  // inside the field; its weight is 0 there.
  const std::int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const double fx = u - x0, fy = v - y0;
  const auto at = [&](std::int32_t x, std::int32_t y) { return field[static_cast<std::size_t>(3 * (y * w + x) + c)]; };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Alternative: the shading weighted by the working-size mask, its change
// enlarged and added where the enlarged mask is not black.
void WeightedChange(PixelImage& result, const PixelImage& original, int shade) {
  WorkingScale working;
  working.Prepare(original, ScaleMode::kAuto);
  const PixelImage& reduced = working.Picture();
  PixelImage small_mask, shaded, mask;
  small_mask.CopyFrom(reduced);
  // This mask weights the shading at the reduced size; the full-size one built further down
  // decides just where the change is added.
  BuildEyeMask(small_mask, reduced, DarknessThreshold(kPupilSlider.start));
  shaded.CopyFrom(reduced);
  ShadeEdges(shaded, EdgeStrength(shade), reduced, small_mask);
  const std::int32_t w = reduced.Width(), h = reduced.Height();
  std::vector<int> change(static_cast<std::size_t>(3 * w * h));
  // A change can be anything from -255 to 255, so it is kept as int and not as a byte.
  for (std::size_t i = 0; i < change.size(); ++i) change[i] = shaded.Data()[i] - reduced.Data()[i];
  mask.CopyFrom(original);
  BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(kPupilSlider.start));
  const ByteTable curves = StartCurves();
  result.CopyFrom(original);
  for (std::int32_t y = 0; y < original.Height(); ++y) {
    // Maps pixel centres onto pixel centres. With h = 512 and a height of 2048, y = 0 gives 0.5 /
    // 4 - 0.5 = -0.375 and y = 2 gives 0.125. Without the half-pixel shifts the enlarged change
    // would sit off its place.
    const double v = (y + 0.5) * h / original.Height() - 0.5;
    for (std::int32_t x = 0; x < original.Width(); ++x) {
      const double u = (x + 0.5) * w / original.Width() - 0.5;
      for (int c = 0; c < 3; ++c) {
        const int s = original.Row(y)[3 * x + c];
        // The mask is a switch here, not a factor: the change already carries the weight from the
        // reduced size, and multiplying again would count it twice.
        const int added = mask.Row(y)[3 * x + c] ? static_cast<int>(std::lround(Bilinear(change, w, h, u, v, c))) : 0;
        // Clamped before the lookup, since the sum can leave 0..255 and the table is indexed by
        // it.
        result.Row(y)[3 * x + c] = curves[static_cast<std::size_t>(std::clamp(s + added, 0, 255))];
      }
    }
  }
}

// Alternative: the shading formula on every full-size pixel, with the
// neighbours at the working scale's distance and the enlarged mask.
void DistantNeighbours(PixelImage& result, const PixelImage& original, int shade) {
  WorkingScale working;
  working.Prepare(original, ScaleMode::kAuto);
  PixelImage mask;
  mask.CopyFrom(original);
  BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(kPupilSlider.start));
  const std::int32_t width = original.Width(), height = original.Height();
  // The distance grows with the picture: a longer side four times the working one gives k = 4.
  // Below half the working side k rounds to 0, each neighbour is then the pixel itself, and no
  // shading results.
  const auto k =
      static_cast<std::int32_t>(std::lround(static_cast<double>(std::max(width, height)) / kWorkingLongerSide));
  const double strength = static_cast<double>(EdgeStrength(shade));
  const ByteTable curves = StartCurves();
  result.CopyFrom(original);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](std::int32_t xx, std::int32_t yy) {
          // Neighbours outside the picture repeat its border pixel, so pixels at the edge are
          // shaded as well.
          return original.Row(std::clamp(yy, 0, height - 1))[3 * std::clamp(xx, 0, width - 1) + c];
        };
        const int edges = std::abs(at(x, y + k) - at(x, y - k)) + std::abs(at(x + k, y) - at(x - k, y));
        // Weight 255, strength 0.5 and edges of 60 give t = 255 * 0.5 / 255 * 60 / 3 = 10, so a
        // value of 100 becomes 90. A negative t lightens.
        const double t = mask.Row(y)[3 * x + c] * strength / 255 * edges / 3;
        const int value = std::clamp(static_cast<int>(at(x, y) - t), 0, 255);
        result.Row(y)[3 * x + c] = curves[static_cast<std::size_t>(value)];
      }
    }
  }
}

// The largest change the shading makes at the border of the black mask
// (pixels with weight next to pixels without): a hard edge where the change
// starts would show as a step there.
int BorderStep(const PixelImage& original, const PixelImage& shaded) {
  // The renderers do not hand back their masks, so the mask is built again with the same calls.
  // This fits only renderers that use the mask at the working scale.
  WorkingScale working;
  working.Prepare(original, ScaleMode::kAuto);
  PixelImage mask;
  mask.CopyFrom(original);
  BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(kPupilSlider.start));
  const ByteTable curves = StartCurves();
  int step = 0;
  // Stays one pixel inside the picture, so that all four neighbours exist.
  for (std::int32_t y = 1; y + 1 < original.Height(); ++y)
    for (std::int32_t x = 1; x + 1 < original.Width(); ++x) {
      const auto weight = [&](std::int32_t xx, std::int32_t yy) { return mask.Row(yy)[3 * xx]; };
      // Leaves pixels that have weight themselves and at least one direct neighbour without any.
      if (weight(x, y) == 0 || (weight(x - 1, y) && weight(x + 1, y) && weight(x, y - 1) && weight(x, y + 1))) continue;
      // Compared with the original after the tone curves, so that the curves' own change is not
      // counted as a step.
      for (int c = 0; c < 3; ++c)
        step = std::max(step, std::abs(shaded.Row(y)[3 * x + c] - curves[original.Row(y)[3 * x + c]]));
    }
  return step;
}

// Takes the small picture's own mask as the yardstick and sets the large picture's two masks
// against it, one built at full size and one at the working scale. Both are first reduced to the
// small size, so pixels can be compared one to one.
void MaskReport(const PixelImage& small, const PixelImage& large) {
  PixelImage small_mask, native_mask, auto_mask, reduced;
  small_mask.CopyFrom(small);
  BuildEyeMask(small_mask, small, DarknessThreshold(kPupilSlider.start));
  WorkingScale working;
  working.Prepare(large, ScaleMode::kAuto);
  auto_mask.CopyFrom(large);
  BuildEyeMaskAtScale(auto_mask, large, working, DarknessThreshold(kPupilSlider.start));
  native_mask.CopyFrom(large);
  BuildEyeMask(native_mask, large, DarknessThreshold(kPupilSlider.start));
  for (const auto& [name, mask] : {std::pair{"native", &native_mask}, std::pair{"auto", &auto_mask}}) {
    testing::ReduceTo(reduced, *mask, small.Width(), small.Height());
    // Overlap of the areas with weight (grey or white) and with at least half weight.
    for (const int level : {1, 128}) {
      std::int64_t both = 0, either = 0, in_small = 0, in_reduced = 0;
      for (std::int32_t y = 0; y < small.Height(); ++y)
        for (std::int32_t x = 0; x < small.Width(); ++x) {
          const bool a = small_mask.Row(y)[3 * x] >= level, b = reduced.Row(y)[3 * x] >= level;
          // Each condition adds 0 or 1. With 100 pixels in the small mask, 80 in the reduced one
          // and 60 in both, the union is 120 and the printed overlap 0.50.
          both += a && b;
          either += a || b;
          in_small += a;
          in_reduced += b;
        }
      // If neither mask reaches the level, the union is 0; the overlap is then printed as 1.00, as
      // two empty areas agree.
      std::printf("  mask %-6s reduced to %d: pixels >= %3d: %6lld (512 px: %6lld), overlap/union %.2f\n", name,
                  small.Width(), level, static_cast<long long>(in_reduced), static_cast<long long>(in_small),
                  either ? static_cast<double>(both) / static_cast<double>(either) : 1.0);
    }
    std::printf("  mask %-6s mean |difference| eyes %.1f, whole %.1f\n", name,
                testing::MeanAbsoluteDifference(reduced, small_mask, testing::kSampleEyes),
                testing::MeanAbsoluteDifference(reduced, small_mask, testing::WholePicture(small)));
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char* argv[]) {
  using namespace quorvel;
  // Needs the small picture and at least one large one.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SMALL.bmp LARGE.bmp...\n", argv[0]);
    return 2;
  }
  const PixelImage small = Load(argv[1]);
  const std::pair<const char*, Renderer> renderers[] = {{"native", Native},
                                                        {"auto", Auto},
                                                        {"weighted-change", WeightedChange},
                                                        {"distant-neighbours", DistantNeighbours}};
  // The strongest shade stands first; the border check below relies on index 0 for it.
  const int shades[] = {-300, -150, 150};
  PixelImage small_start;
  // Shade 0 with the same other sliders: differences from this picture show the shading without
  // the tone curves.
  Native(small_start, small, 0);
  std::vector<PixelImage> small_results(std::size(shades));
  // Kept in the order of shades, so that index i means the same position in both.
  for (std::size_t i = 0; i < std::size(shades); ++i) Native(small_results[i], small, shades[i]);
  const testing::Region whole = testing::WholePicture(small);
  for (std::size_t i = 0; i < std::size(shades); ++i)
    std::printf("%s at %d px, shade %4d: change eyes %.2f, whole %.2f\n", argv[1], small.Width(), shades[i],
                testing::MeanAbsoluteDifference(small_results[i], small_start, testing::kSampleEyes),
                testing::MeanAbsoluteDifference(small_results[i], small_start, whole));

  for (int arg = 2; arg < argc; ++arg) {
    const PixelImage large = Load(argv[arg]);
    std::printf("\n%s (%d x %d)\n", argv[arg], large.Width(), large.Height());
    MaskReport(small, large);
    for (const auto& [name, render] : renderers) {
      // With several large pictures this renderer is left out for those wider than 2048 pixels; a
      // single large picture gets it at any size.
      if (std::string(name) == "distant-neighbours" && large.Width() > 2048 && argc > 3) continue;
      PixelImage start, shaded, reduced;
      // Each renderer is measured from its own unshaded result, so what it does at shade 0 does
      // not enter its change ratio.
      render(start, large, 0);
      for (std::size_t i = 0; i < std::size(shades); ++i) {
        render(shaded, large, shades[i]);
        // The ratio takes the full-size pictures, while the mean difference needs this reduced
        // copy to match the small result pixel by pixel.
        testing::ReduceTo(reduced, shaded, small.Width(), small.Height());
        std::printf(
            "  %-18s shade %4d: change ratio eyes %.2f, whole %.2f; mean |result - 512 result| "
            "eyes %.2f, whole %.2f\n",
            name, shades[i], testing::ChangeRatio(shaded, start, small_results[i], small_start, testing::kSampleEyes),
            testing::ChangeRatio(shaded, start, small_results[i], small_start, whole),
            testing::MeanAbsoluteDifference(reduced, small_results[i], testing::kSampleEyes),
            testing::MeanAbsoluteDifference(reduced, small_results[i], whole));
        // Only for shade -300, and not for the native rendering, whose mask is not the one
        // BorderStep builds.
        if (i == 0 && std::string(name) != "native")
          std::printf("  %-18s shade %4d: largest change at the black mask's border %d\n", name, shades[i],
                      BorderStep(large, shaded));
      }
    }
  }
  return 0;
}
