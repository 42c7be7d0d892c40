#pragma once
// "マスクを表示": the retouched picture with the mask shown over it.

#include <vector>

#include "core/pixel_image.h"
#include "imaging/eye_regions.h"

namespace quorvel {

// view = result with the mask as a tint, in proportion to its weight, and
// the edge of every eye region (at the pupil position) outlined.
void PaintMaskView(PixelImage& view, const PixelImage& result, const PixelImage& mask,
                   const std::vector<PlacedEye>& eyes, int pupil_position);

}  // namespace quorvel
