#pragma once
// "マスクを表示": the retouched picture with the mask shown over it.

#include <vector>

#include "core/pixel_image.h"
#include "imaging/eye_regions.h"
#include "imaging/skin_mask.h"

namespace quorvel {

// view = result with the masks as tints, in proportion to their weights:
// the eye mask in magenta, the skin the whitening goes on in green; the
// edge of every eye region (at the pupil position) outlined.
void PaintMaskView(PixelImage& view, const PixelImage& result, const PixelImage& mask, const SkinMask& skin,
                   const std::vector<PlacedEye>& eyes, int pupil_position);

}  // namespace quorvel
