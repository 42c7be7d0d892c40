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
#include <memory>
#include <vector>

#include "core/pixel_image.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/tone_curves.h"

namespace quorvel {

class SkinMask;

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

// Where the centre of full cell i falls on a grid of working cells of the
// same total length: (i + 0.5) * working / full - 0.5, in 1/64 cell, held
// to the grid at both ends.
GridPlace GridPlaceOf(std::int32_t i, std::int32_t full, std::int32_t working);

// The original as the mask and the shading see it, with the scratch
// pictures the working-size rendering reuses. Prepared once per loaded
// picture (and again when the mode changes).
class WorkingScale {
 public:
  // Reduces original to the working size when mode and size call for it;
  // otherwise the picture is worked on at its own size (Reduced() false).
  // decoded, when not empty, is the original as its decoder reduced it on
  // the way (a JPEG's scaled inverse DCT), no smaller than the working
  // size: the working copy is then reduced from it.
  void Prepare(const PixelImage& original, ScaleMode mode, const PixelImage& decoded = {});

  // The same from a reduction already made (RowByRowReduction) of a
  // full_width x full_height picture, to the size WorkingSizeFor gives in
  // auto mode. Throws std::invalid_argument for a reduction of another size.
  void PrepareFromReduced(PixelImage&& reduced, std::int32_t full_width, std::int32_t full_height);

  bool Reduced() const { return !reduced_.Empty(); }
  // The reduced original; empty when not Reduced().
  const PixelImage& Picture() const { return reduced_; }
  std::int32_t FullWidth() const { return full_width_; }
  std::int32_t FullHeight() const { return full_height_; }

  // Throws std::invalid_argument unless prepared for a picture of
  // original's size.
  void CheckMadeFor(const PixelImage& original) const;

  // The dark-spot mask at the working size, for EnlargeMaskRows. Reduced()
  // only.
  void BuildMask(float threshold);

 private:
  friend class ScaledRendering;
  friend void EnlargeMaskRows(const WorkingScale&, std::int32_t, std::int32_t, std::uint8_t*);

  std::int32_t full_width_ = 0;
  std::int32_t full_height_ = 0;
  PixelImage reduced_;
  PixelImage mask_;    // the eye mask at the working size
  PixelImage white_;   // full weight, for the unweighted shading
  PixelImage shaded_;  // the reduced original shaded; its frame stays the original's
};

// The working size of a width x height picture: its own unless auto mode
// and a longer side above the threshold.
struct WorkingSize {
  std::int32_t width;
  std::int32_t height;
};
WorkingSize WorkingSizeFor(std::int32_t width, std::int32_t height, ScaleMode mode);

// A width x height picture's size reduced to longer_side pixels on its
// longer side (at least one pixel on the other), or its own when no larger.
WorkingSize ReducedSize(std::int32_t width, std::int32_t height, std::int32_t longer_side);

// What original is reduced to size from: decoded (original as its decoder
// reduced it on the way) when its size lies between size and original's,
// else original itself. A decoded picture of another size (its file changed
// since) is passed over.
const PixelImage& ReductionSource(const PixelImage& original, const PixelImage& decoded, WorkingSize size);

// Area (box) reduction: every pixel of small is the mean of the part of
// large it covers, rounded. small must already have its size, no larger
// than large's.
void ReduceByArea(PixelImage& small, const PixelImage& large);

class AreaRowSums;

// ReduceByArea for a large picture that arrives a few rows at a time, top
// first: the same bytes, holding only the sums of the reduced rows not yet
// complete.
class RowByRowReduction {
 public:
  // small must already have its size, no larger than large_width x
  // large_height; it is complete once every large row has been added.
  RowByRowReduction(PixelImage& small, std::int32_t large_width, std::int32_t large_height);
  ~RowByRowReduction();

  // Adds the next count rows of the large picture (3 x large_width bytes a
  // row, one after another).
  void AddRows(const std::uint8_t* rows, std::int32_t count);

 private:
  PixelImage& small_;
  std::int32_t large_width_, large_height_;
  std::int32_t next_row_ = 0;    // the large row added next
  std::int32_t target_row_ = 0;  // the small row sums_ belongs to
  std::unique_ptr<AreaRowSums> adder_;
  std::vector<std::uint64_t> sums_;
};

// Rows first .. end - 1 of the working-scale dark-spot mask enlarged to the
// full size (BuildMask first), written at out, 3 x full width bytes a row.
void EnlargeMaskRows(const WorkingScale& working, std::int32_t first, std::int32_t end, std::uint8_t* out);

// BuildEyeMask(mask, original, threshold) at the working scale: built on
// the reduced original and enlarged bilinearly to mask, which has the
// original's size. At scale 1 this is BuildEyeMask itself.
void BuildEyeMaskAtScale(PixelImage& mask, const PixelImage& original, WorkingScale& working, float threshold);

// RenderResult(result, original, mask, parameters) at the working scale:
// the shading's change on the reduced original, enlarged bilinearly, times
// the mask, added to the original; then the curves. At scale 1 this is
// RenderResult itself.
// With a skin mask of faces the gamma curve whitens only the skin (see
// ToneCurves).
void RenderResultAtScale(PixelImage& result, const PixelImage& original, const PixelImage& mask, WorkingScale& working,
                         const RenderParameters& parameters, const SkinMask* skin = nullptr);

// RenderResultAtScale a band of rows at a time, for pictures that are never
// held whole: the shading's change is made once, then any band of
// full-size rows can be rendered from the same rows of the original and the
// mask, in any order, with the same bytes as the whole rendering.
class ScaledRendering {
 public:
  // working must be Reduced(); it is shaded here and must outlive this, as
  // must skin (null: the whole picture is whitened).
  ScaledRendering(WorkingScale& working, const RenderParameters& parameters, const SkinMask* skin = nullptr);

  // Renders full-size rows first .. end - 1. original, weight and out point
  // at row first of their bands, 3 x full width bytes a row; out may be
  // original itself (each pixel is made from the same pixel of the
  // original), so a picture can be retouched where it lies.
  void RenderRows(std::int32_t first, std::int32_t end, const std::uint8_t* original, const std::uint8_t* weight,
                  std::uint8_t* out) const;

 private:
  const WorkingScale& working_;
  ToneCurves curves_;
  const SkinMask* skin_;  // null when the whole picture is whitened
};

}  // namespace quorvel
