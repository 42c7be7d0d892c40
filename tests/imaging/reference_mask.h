#pragma once
// The mask filters written out literally: per-pixel colour reads and writes,
// snapshots as whole copies, the loops in the order the filters define and
// the arithmetic at the precision they define. The production filters must
// give the same bytes; these are slow and only for comparison.

#include <cstdint>

#include "imaging/roviv_bitmap.h"

namespace quorvel::reference {

bool LiteralIsNear(const std::uint8_t* bgr, ChannelColor reference, float threshold);
void LiteralMarkNearColor(PixelImage& mask, ChannelColor reference, float threshold, const PixelImage& src);
void LiteralKeepSmallSpots(PixelImage& mask, int reach);
void LiteralSpreadSpots(PixelImage& mask, int half_width);
// The mask's gamma step: trunc(pow(double(v x R255), 0.2f) x 255) per byte.
void LiteralMaskGamma(PixelImage& mask);
void LiteralBuildEyeMask(PixelImage& mask, const PixelImage& src, float threshold);

}  // namespace quorvel::reference
