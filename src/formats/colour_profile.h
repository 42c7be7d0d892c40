#pragma once
// Colour descriptions a picture goes out with when its file described its
// colours by code points (a HEIF's nclx box) instead of an ICC profile: an
// ICC profile built from the primaries and the transfer curve, so that
// every output format (they all carry ICC) keeps the colours; and the
// mapping of high-dynamic-range samples (PQ, HLG) to the picture's 8 bits.
//
// A profile rather than a conversion to sRGB: the pixels keep their gamut
// (a Display P3 or BT.2020 colour outside sRGB survives), nothing is
// resampled, and colour-managed viewers show them as the file meant.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// CIE 1931 xy of the three primaries and the white point.
struct Chromaticities {
  double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

// How the stored values relate to light.
enum class ToneCurve {
  kSrgb,    // IEC 61966-2-1
  kBt709,   // ITU-R BT.709 (also BT.601 and BT.2020)
  kLinear,  // values proportional to light
};

// An ICC version 4 display profile (RGB, matrix and curves, PCS XYZ, white
// adapted to D50 by Bradford) for pixels in these primaries and curve.
std::vector<std::uint8_t> MatrixShaperProfile(const Chromaticities& primaries, ToneCurve curve,
                                              const std::string& description);

// The primaries and white point of an ICC matrix profile, read back from
// its rXYZ, gXYZ, bXYZ tags (D50-adapted XYZ, as stored), for checking.
struct ProfileColumns {
  double red[3], green[3], blue[3];
};
bool ReadProfileColumns(const std::vector<std::uint8_t>& profile, ProfileColumns& columns);

// High-dynamic-range transfer functions of ITU-R BT.2100.
enum class HdrTransfer { kPq, kHlg };

// Every sample value of `bits` bits mapped to an 8-bit sRGB-curve value,
// channel by channel: the light the transfer function gives (HLG through
// its display OOTF for a 1000 cd/m² display, applied per channel), rolled
// off by the BT.2390 EETF (a Hermite spline in the PQ domain) from the
// content's peak down to 203 cd/m², the BT.2408 reference white, which
// becomes the sRGB white.
std::vector<std::uint8_t> HdrToSdrTable(HdrTransfer transfer, int bits, double peak_nits);

}  // namespace quorvel
