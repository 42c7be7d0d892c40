#pragma once
// The EXIF orientation tag: which way up the stored pixels are meant to be
// shown, and turning a picture upright by it.
//
// Values 1..8 as EXIF defines them: 1 stored upright, 2 mirrored left to
// right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the
// main diagonal, 6 to be turned a quarter clockwise, 7 mirrored along the
// other diagonal, 8 to be turned a quarter anticlockwise.

#include <cstdint>
#include <span>
#include <vector>

#include "core/pixel_image.h"

namespace quorvel {

// The orientation the EXIF blob (a TIFF structure from its "II*\0" or
// "MM\0*" header on) gives in its first directory; 1 when it has none or the
// blob is malformed.
int ExifOrientation(std::span<const std::uint8_t> exif);

// Whether the blob is a TIFF structure whose first directory, its entries'
// values and the offset of the next directory all lie inside it. A blob that
// is not is no EXIF a reader can trust, and is not copied.
bool ExifIsWellFormed(std::span<const std::uint8_t> exif);

// Rewrites the orientation tag of the first directory in place, in the
// blob's byte order; a blob without the tag (which means 1) is left as it is.
void SetExifOrientation(std::vector<std::uint8_t>& exif, int orientation);

// Makes the EXIF describe the upright picture it goes out with: each tag of
// a directory once (the first entry, the one read here; a reader taking the
// last would otherwise see another orientation), the orientation 1, the
// pixel dimensions of the Exif directory width x height, and, when the
// pixels were turned, no thumbnail (it shows them unturned): the first
// directory then links to no second one.
void FitExifToUprightPicture(std::vector<std::uint8_t>& exif, int width, int height, bool turned);

// A little-endian EXIF blob holding nothing but the orientation tag, for
// formats that keep the orientation outside any EXIF blob.
std::vector<std::uint8_t> ExifWithOnlyOrientation(int orientation);

// Turns and mirrors the pixels (and alpha) so that a picture stored with the
// given orientation stands upright; 1 and unknown values change nothing.
void TurnUpright(PixelImage& image, int orientation);

}  // namespace quorvel
