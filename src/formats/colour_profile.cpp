/*
 * Builds an ICC version 4 matrix profile as bytes, reads the primaries back out of one, and fills
 * a lookup table that brings PQ or HLG samples down to 8 bits. MatrixShaperProfile turns xy
 * coordinates into a matrix to XYZ, adapts it to D50 and stores its columns as tags, laid out
 * behind the header and the tag table. HdrToSdrTable sends each sample value from signal to light,
 * through the roll-off and into the sRGB curve. The two paths share no state, and nothing is kept
 * between calls.
 */
#include "formats/colour_profile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Applied to a vector, the product does b first and then a, so the order of the arguments matters
// to the callers.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

// Adjugate divided by the determinant, which must not be zero: for RgbToXyz this means the three
// primaries must not lie on one line.
Matrix Inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

std::array<double, 3> Apply(const Matrix& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Scales the colour to Y = 1, so y must not be zero. The white 0.3127, 0.3290 gives about 0.9505,
// 1, 1.0891.
std::array<double, 3> XyzOf(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

constexpr std::array<double, 3> kD50 = {0.9642, 1.0, 0.8249};  // the ICC PCS white

// Bradford chromatic adaptation from the white `from` to D50.
Matrix AdaptationToD50(const std::array<double, 3>& from) {
  const Matrix bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const std::array<double, 3> source = Apply(bradford, from), target = Apply(bradford, kD50);
  Matrix scale{};
  // Each cone response gets its own factor, so the white `from` lands exactly on D50 once the
  // result is turned back to XYZ.
  for (int i = 0; i < 3; ++i) scale[i][i] = target[i] / source[i];
  return Multiply(Inverse(bradford), Multiply(scale, bradford));
}

// RGB (white = 1, 1, 1) to XYZ under the primaries' own white.
Matrix RgbToXyz(const Chromaticities& c) {
  const auto r = XyzOf(c.red_x, c.red_y), g = XyzOf(c.green_x, c.green_y), b = XyzOf(c.blue_x, c.blue_y);
  const Matrix columns = {{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
  // The xy values fix only the direction of each column. Solving columns * s = white gives the
  // amounts of the primaries that make RGB 1, 1, 1 the white point.
  const std::array<double, 3> s = Apply(Inverse(columns), XyzOf(c.white_x, c.white_y));
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = columns[i][j] * s[j];
  return m;
}

// ICC numbers are big-endian, so the highest byte goes first here and in PutU16.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void PutText(std::vector<std::uint8_t>& out, const char* text) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<std::uint8_t>(*text));
}
void PutFixed(std::vector<std::uint8_t>& out, double v) {  // s15Fixed16Number
  // 0.9642 becomes 63190 (0xF6D6). Going through int32_t keeps negative values in two's
  // complement, which a direct cast from a negative double would not guarantee.
  PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
}

std::vector<std::uint8_t> XyzTag(const std::array<double, 3>& xyz) {
  std::vector<std::uint8_t> tag;
  PutText(tag, "XYZ ");
  PutU32(tag, 0);
  for (double v : xyz) PutFixed(tag, v);
  return tag;
}

// One record of 12 bytes follows the 16 bytes of type, reserved field, count and record size,
// hence the text offset 28. The length is in bytes, two for each character, with no terminator.
// Each char becomes one UTF-16 unit by itself, so the text should be ASCII.
std::vector<std::uint8_t> TextTag(const std::string& text) {  // multiLocalizedUnicodeType, en-US
  std::vector<std::uint8_t> tag;
  PutText(tag, "mluc");
  PutU32(tag, 0);
  PutU32(tag, 1);
  PutU32(tag, 12);
  PutText(tag, "enUS");
  PutU32(tag, static_cast<std::uint32_t>(2 * text.size()));
  PutU32(tag, 28);
  for (char c : text) PutU16(tag, static_cast<std::uint8_t>(c));
  return tag;
}

std::vector<std::uint8_t> CurveTag(ToneCurve curve) {  // parametricCurveType
  std::vector<std::uint8_t> tag;
  PutText(tag, "para");
  PutU32(tag, 0);
  if (curve == ToneCurve::kLinear) {
    // Function type 0 takes a single parameter, the exponent; 1.0 makes it the identity. The
    // second number is the reserved field.
    PutU16(tag, 0), PutU16(tag, 0);
    PutFixed(tag, 1.0);
    return tag;
  }
  // Y = (aX + b)^g for X >= d, cX below.
  const bool srgb = curve == ToneCurve::kSrgb;
  // Function type 3 takes exactly five parameters in the order g, a, b, c, d.
  PutU16(tag, 3), PutU16(tag, 0);
  PutFixed(tag, srgb ? 2.4 : 1 / 0.45);
  PutFixed(tag, srgb ? 1 / 1.055 : 1 / 1.099);
  PutFixed(tag, srgb ? 0.055 / 1.055 : 0.099 / 1.099);
  PutFixed(tag, srgb ? 1 / 12.92 : 1 / 4.5);
  PutFixed(tag, srgb ? 0.04045 : 0.081);
  return tag;
}

// ST 2084 (PQ): signal in 0..1 to cd/m², and back.
constexpr double kPqM1 = 2610.0 / 16384, kPqM2 = 2523.0 / 4096 * 128;
constexpr double kPqC1 = 3424.0 / 4096, kPqC2 = 2413.0 / 4096 * 32, kPqC3 = 2392.0 / 4096 * 32;

// The inner max keeps the base from going negative near black, so signal 0 gives 0. At signal 1
// the fraction is 1 and the result 10000.
double PqToNits(double e) {
  const double p = std::pow(std::max(e, 0.0), 1 / kPqM2);
  return 10000 * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
}

// Light above 10000 cd/m² is clamped to signal 1, the end of the PQ range.
double NitsToPq(double nits) {
  const double y = std::pow(std::clamp(nits / 10000, 0.0, 1.0), kPqM1);
  return std::pow((kPqC1 + kPqC2 * y) / (1 + kPqC3 * y), kPqM2);
}

// HLG signal to display light on a 1000 cd/m² display (inverse OETF, then
// the OOTF with its system gamma of 1.2, per channel).
double HlgToNits(double e) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;  // BT.2100
  // The branches meet at e = 0.5, where both give 1/12 (about 51 cd/m² after the gamma). At e = 1
  // the scene light is 1, hence 1000 cd/m².
  const double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
  return 1000 * std::pow(scene, 1.2);
}

// The BT.2390 EETF: light up to the knee kept, above it rolled off by a
// Hermite spline to reach target_nits exactly at peak_nits.
double RollOff(double nits, double peak_nits, double target_nits) {
  const double peak = NitsToPq(peak_nits);
  const double e1 = NitsToPq(nits) / peak;
  const double max_lum = NitsToPq(target_nits) / peak;
  // All values here are PQ signals divided by the peak's signal. For a peak of 1000 and a target
  // of 203, max_lum is about 0.77 and the knee about 0.66. The target must stay below the peak, or
  // 1 - knee would be zero and the spline would divide by it.
  const double knee = 1.5 * max_lum - 0.5;
  double e2 = e1;
  if (e1 >= knee && e1 <= 1) {
    const double t = (e1 - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
    // At t = 0 this gives the knee with slope 1, so it joins the untouched part smoothly; at t = 1
    // it gives max_lum with slope 0.
    e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (-2 * t3 + 3 * t2) * max_lum;
  } else if (e1 > 1) {
    // Light brighter than the stated peak stays at the target instead of following the spline past
    // its end.
    e2 = max_lum;
  }
  return PqToNits(e2 * peak);
}

double SrgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

std::vector<std::uint8_t> MatrixShaperProfile(const Chromaticities& primaries, ToneCurve curve,
                                              const std::string& description) {
  const Matrix adapt = AdaptationToD50(XyzOf(primaries.white_x, primaries.white_y));
  const Matrix to_pcs = Multiply(adapt, RgbToXyz(primaries));
  // The colorants are the columns of to_pcs, not its rows. The white tag is D50 because they are
  // already adapted to it; chad records the adaptation. Its empty body here stands for the bytes
  // built below.
  const std::array<std::pair<const char*, std::vector<std::uint8_t>>, 10> tags = {{
      {"desc", TextTag(description)},
      {"cprt", TextTag("No copyright, use freely")},
      {"wtpt", XyzTag(kD50)},
      {"rXYZ", XyzTag({to_pcs[0][0], to_pcs[1][0], to_pcs[2][0]})},
      {"gXYZ", XyzTag({to_pcs[0][1], to_pcs[1][1], to_pcs[2][1]})},
      {"bXYZ", XyzTag({to_pcs[0][2], to_pcs[1][2], to_pcs[2][2]})},
      {"rTRC", CurveTag(curve)},
      {"gTRC", CurveTag(curve)},
      {"bTRC", CurveTag(curve)},
      {"chad", {}},
  }};
  std::vector<std::uint8_t> chad;
  PutText(chad, "sf32");
  PutU32(chad, 0);
  for (const auto& row : adapt)
    for (double v : row) PutFixed(chad, v);

  std::vector<std::uint8_t> table, data;
  // Header, tag count and 12 bytes for each tag: 128 + 4 + 120 = 252 for ten tags. This is a
  // multiple of 4, so padding the data alone keeps every tag aligned.
  const std::uint32_t data_start = 128 + 4 + 12 * static_cast<std::uint32_t>(tags.size());
  PutU32(table, static_cast<std::uint32_t>(tags.size()));
  for (const auto& [signature, body] : tags) {
    const std::vector<std::uint8_t>& bytes = body.empty() ? chad : body;
    PutText(table, signature);
    // The offset is taken before the body is appended, and the size leaves out the padding.
    PutU32(table, data_start + static_cast<std::uint32_t>(data.size()));
    PutU32(table, static_cast<std::uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4 != 0) data.push_back(0);
  }
  std::vector<std::uint8_t> profile;
  // The total size comes first in the header, so the table and the data must be complete by now.
  PutU32(profile, data_start + static_cast<std::uint32_t>(data.size()));
  PutU32(profile, 0);                      // preferred CMM
  PutU32(profile, 0x04300000);             // version 4.3
  PutText(profile, "mntrRGB XYZ ");        // display class, RGB data, XYZ connection space
  profile.resize(profile.size() + 12, 0);  // date and time
  PutText(profile, "acsp");
  // The resizes set absolute positions: the illuminant must start at byte 68 and the tag table at
  // byte 128.
  profile.resize(68, 0);                       // platform, flags, device, attributes, rendering intent 0 (perceptual)
  for (double v : kD50) PutFixed(profile, v);  // the PCS illuminant
  profile.resize(128, 0);
  profile.insert(profile.end(), table.begin(), table.end());
  profile.insert(profile.end(), data.begin(), data.end());
  return profile;
}

// Returns false unless three colorant tags were read; columns may then be partly filled.
bool ReadProfileColumns(const std::vector<std::uint8_t>& profile, ProfileColumns& columns) {
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{profile[at]} << 24 | std::uint32_t{profile[at + 1]} << 16 |
           std::uint32_t{profile[at + 2]} << 8 | profile[at + 3];
  };
  if (profile.size() < 132) return false;
  const std::uint32_t count = u32(128);
  int found = 0;
  // The count comes from the file, so the loop also ends where the next 12-byte entry would pass
  // the end.
  for (std::uint32_t i = 0; i < count && 132 + 12 * std::size_t{i} + 12 <= profile.size(); ++i) {
    const std::size_t entry = 132 + 12 * std::size_t{i};
    const std::uint32_t offset = u32(entry + 4);
    double* target = nullptr;
    const std::string signature(profile.begin() + static_cast<std::ptrdiff_t>(entry),
                                profile.begin() + static_cast<std::ptrdiff_t>(entry + 4));
    if (signature == "rXYZ") target = columns.red;
    if (signature == "gXYZ") target = columns.green;
    if (signature == "bXYZ") target = columns.blue;
    // 20 bytes are the type, the reserved field and three numbers of 4 bytes. The sum is widened
    // so that a large offset does not wrap in 32 bits.
    if (target == nullptr || std::size_t{offset} + 20 > profile.size()) continue;
    // The cast to int32_t brings back the sign, as an adapted colorant can have a slightly
    // negative part.
    for (int k = 0; k < 3; ++k) target[k] = static_cast<std::int32_t>(u32(offset + 8 + 4 * std::size_t(k))) / 65536.0;
    ++found;
  }
  return found == 3;
}

std::vector<std::uint8_t> HdrToSdrTable(HdrTransfer transfer, int bits, double peak_nits) {
  constexpr double kReferenceWhite = 203;  // cd/m², BT.2408
  const std::size_t size = std::size_t{1} << bits;
  const double max = static_cast<double>(size - 1);
  if (transfer == HdrTransfer::kHlg) peak_nits = 1000;
  // Keeps the peak above the target, which RollOff needs for its spline.
  peak_nits = std::max(peak_nits, kReferenceWhite + 1);
  std::vector<std::uint8_t> table(size);
  for (std::size_t v = 0; v < size; ++v) {
    const double signal = static_cast<double>(v) / max;
    const double nits = transfer == HdrTransfer::kPq ? PqToNits(signal) : HlgToNits(signal);
    const double shown = RollOff(nits, peak_nits, kReferenceWhite) / kReferenceWhite;
    // SrgbEncode clamps to 0..1, so the rounded value fits a byte. A 10-bit PQ value of 1023 is
    // 10000 cd/m², rolled off to 203 and stored as 255.
    table[v] = static_cast<std::uint8_t>(std::lround(SrgbEncode(shown) * 255));
  }
  return table;
}

}  // namespace quorvel
