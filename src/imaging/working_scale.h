#pragma once
// Retouching at the photo's own scale. The eye mask and the edge shading
// measure everything in pixels suited to a picture of a few hundred pixels:
// spots up to 15 pixels across, a 7 x 7 halo, neighbours one pixel away. On
// a large photo they would find only specks and shade detail far finer than
// an eye. So a picture whose longer side is above kWorkingScaleThreshold is
// reduced once (area filter) to kWorkingLongerSide; the mask and the shading
// run there with the exact filters, and their results are brought back
// smoothly: the mask enlarged bilinearly, the shading's signed change
// enlarged bilinearly and added to the full-size original under the mask.
// The curves then run at full size. Pixels under a black mask are exactly
// the curves applied to the original; pictures at or below the threshold,
// and every picture in native mode, are rendered exactly as RenderResult and
// BuildEyeMask render them.

#include <cstdint>
#include <vector>

#include "imaging/adjustment_parameters.h"
#include "platform/pixel_image.h"

namespace quorvel {

enum class ScaleMode {
  kAuto,    // large pictures are retouched at the working size
  kNative,  // every picture is retouched pixel by pixel at its own size
};

// Up to 800 pixels (about 1.5 times the working size) the filters'
// distances still fit the face, and such pictures render in a few
// milliseconds natively: they keep the exact arithmetic.
inline constexpr std::int32_t kWorkingScaleThreshold = 800;
// Larger pictures work at 512 pixels on the longer side, the size of the
// sample portrait the filters' distances were made for: there an iris is 10
// to 20 pixels wide and survives the 15-pixel spot test, and the shading's
// one-pixel neighbours sit on lashes and lids. (At 576 and 640 the change
// fell to 0.75 and 0.67 of the sample's, at 512 it stays above 0.84.)
inline constexpr std::int32_t kWorkingLongerSide = 512;

// Where a full-size row or column lies on the working grid: between cells
// first and second, fraction (0..64) of the way to second.
struct GridPlace {
  std::int32_t first;
  std::int32_t second;
  std::int32_t fraction;
};

// The original as the mask and the shading see it, with the scratch
// pictures the working-size rendering reuses. Prepared once per loaded
// picture (and again when the mode changes).
class WorkingScale {
 public:
  // Reduces original to the working size when mode and size call for it;
  // otherwise the picture is worked on at its own size (Reduced() false).
  void Prepare(const PixelImage& original, ScaleMode mode);

  bool Reduced() const { return !reduced_.Empty(); }
  // The reduced original; empty when not Reduced().
  const PixelImage& Picture() const { return reduced_; }

 private:
  friend void BuildEyeMaskAtScale(PixelImage&, const PixelImage&, WorkingScale&, float);
  friend void RenderResultAtScale(PixelImage&, const PixelImage&, const PixelImage&, WorkingScale&,
                                  const RenderParameters&);

  void CheckMadeFor(const PixelImage& original) const;

  std::int32_t full_width_ = 0;
  std::int32_t full_height_ = 0;
  PixelImage reduced_;
  PixelImage mask_;     // the eye mask at the working size
  PixelImage white_;    // full weight, for the unweighted shading
  PixelImage shaded_;   // the reduced original shaded; its frame stays the original's
};

// The working size of a width x height picture: its own unless auto mode
// and a longer side above the threshold.
struct WorkingSize {
  std::int32_t width;
  std::int32_t height;
};
WorkingSize WorkingSizeFor(std::int32_t width, std::int32_t height, ScaleMode mode);

// Area (box) reduction: every pixel of small is the mean of the part of
// large it covers, rounded. small must already have its size, no larger
// than large's.
void ReduceByArea(PixelImage& small, const PixelImage& large);

// BuildEyeMask(mask, original, threshold) at the working scale: built on
// the reduced original and enlarged bilinearly to mask, which has the
// original's size. At scale 1 this is BuildEyeMask itself.
void BuildEyeMaskAtScale(PixelImage& mask, const PixelImage& original, WorkingScale& working, float threshold);

// RenderResult(result, original, mask, parameters) at the working scale:
// the shading's change on the reduced original, enlarged bilinearly, times
// the mask, added to the original; then the curves. At scale 1 this is
// RenderResult itself.
void RenderResultAtScale(PixelImage& result, const PixelImage& original, const PixelImage& mask,
                         WorkingScale& working, const RenderParameters& parameters);

}  // namespace quorvel
