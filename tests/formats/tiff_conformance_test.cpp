// Every TIFF layout the reader takes, written by libtiff itself, against
// the one upright picture it stores: contiguous and separate planes, strips
// and tiles, YCbCr and JPEG inside TIFF, under all eight orientations, with
// no alpha, associated and unassociated alpha, at every depth (floats too).

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_test_support.h"
#include "core/platform_error.h"
#include "formats/exif_orientation.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"

namespace quorvel {
namespace {

// Each case is written to a real TIFF by libtiff, decoded by the program, and compared with a
// picture computed from a formula, so there are no reference images. WriteCase gets every stored
// pixel from StoredSamples, which asks UprightPlace where that pixel belongs upright and Upright
// for its colour; ExpectUpright calls the same Upright, so a change to the formula moves both
// sides together. All cases share one file, case.tif, which the next WriteCase overwrites, so the
// band reading of a case has to follow its own write. A last test writes its own one-row float
// files.
enum class Layout { kContigStrips, kContigTiles, kPlanarStrips, kPlanarTiles, kYCbCr, kJpeg };
enum class Alpha { kNone, kAssociated, kUnassociated };

const char* Name(Layout layout) {
  switch (layout) {
    case Layout::kContigStrips: return "contiguous strips";
    case Layout::kContigTiles: return "contiguous tiles";
    case Layout::kPlanarStrips: return "planar strips";
    case Layout::kPlanarTiles: return "planar tiles";
    case Layout::kYCbCr: return "YCbCr";
    case Layout::kJpeg: return "JPEG";
  }
  return "?";
}

// Components run from 0 to 255 whatever depth a case stores; Sample and Shown do the conversions.
// Colours are not multiplied by alpha, except in the copy StoredSamples makes for associated
// alpha.
struct Rgba {
  int r, g, b, a;
};

// The upright picture: every pixel different, alphas from opaque to clear.
// JPEG gets flat 16 x 16 blocks, which it keeps nearly exactly.
Rgba Upright(int x, int y, bool blocks) {
  if (blocks) {
    static constexpr std::array<Rgba, 6> kBlocks = {{{200, 30, 30, 255},
                                                     {30, 200, 30, 255},
                                                     {30, 30, 200, 255},
                                                     {220, 220, 40, 255},
                                                     {40, 220, 220, 255},
                                                     {120, 60, 10, 255}}};
    // Two blocks across and three down make the 32 x 48 picture: pixel (20, 40) gives 1 + 2 * 2 =
    // 5, the last colour. A larger picture would need more blocks, as the index would leave the
    // table.
    return kBlocks[static_cast<std::size_t>(x / 16 + 2 * (y / 16))];
  }
  static constexpr std::array<int, 5> kAlphas = {255, 200, 128, 0, 77};
  // Pixel (3, 2) is red 133, green 167, blue 15, with alpha entry 7 % 5 = 2, which is 128.
  return {(x * 37 + y * 11) % 256, (x * 7 + y * 53 + 40) % 256, (x * x + y * 3) % 256,
          kAlphas[static_cast<std::size_t>((x + 2 * y) % 5)]};
}

// Where stored pixel (sx, sy) of a w x h upright picture stored under the
// orientation comes from: row 0 and column 0 as EXIF and TIFF define them.
void UprightPlace(int orientation, int w, int h, int sx, int sy, int& x, int& y) {
  // w and h stay the upright size. From 5 on the stored picture is h wide and w high, so sx runs
  // below h and sy below w. With orientation 6 and 32 x 21, stored (0, 0) is upright (31, 0), the
  // top right corner.
  switch (orientation) {
    case 2: x = w - 1 - sx, y = sy; break;
    case 3: x = w - 1 - sx, y = h - 1 - sy; break;
    case 4: x = sx, y = h - 1 - sy; break;
    case 5: x = sy, y = sx; break;
    case 6: x = w - 1 - sy, y = sx; break;
    case 7: x = w - 1 - sy, y = h - 1 - sx; break;
    case 8: x = sy, y = h - 1 - sx; break;
    default: x = sx, y = sy;
  }
}

// Not every combination can be written: YCbCr and JPEG need 8 bits, no alpha and grey false,
// because their samples are always three plain bytes. Depths below 8 occur here only as grey
// without alpha.
struct Case {
  Layout layout;
  Alpha alpha;
  int bits;
  bool grey;
  int orientation;

  std::string Describe() const {
    return std::string(Name(layout)) + (grey ? ", grey" : ", RGB") + ", " + std::to_string(bits) + " bits, alpha " +
           std::to_string(static_cast<int>(alpha)) + ", orientation " + std::to_string(orientation);
  }
};

constexpr int kWidth = 32;   // two tiles across, the second whole
// Under orientations 5 to 8 the file is 21 wide and 32 high instead, so the cut tile moves to the
// right-hand side.
constexpr int kHeight = 21;  // two tiles down, the second cut

// A sample of 8-bit value v at the case's depth; 32 bits are a float from
// 0 to 1.
std::uint32_t Sample(int v, int bits) {
  if (bits == 32) {
    const float f = static_cast<float>(v) / 255.0f;
    std::uint32_t stored;
    std::memcpy(&stored, &f, 4);
    return stored;
  }
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and v comes back
  // exactly, by scaling or by taking the high byte.
  if (bits == 16) return static_cast<std::uint32_t>(v) * 257;
  // Only the top bits are kept: 200 at 4 bits is 12.
  return static_cast<std::uint32_t>(v) >> (8 - bits);
}

// What a reader shows for that sample.
int Shown(int v, int bits) {
  if (bits >= 8) return v;
  const int max = (1 << bits) - 1;
  // The kept level is spread over the full range: 200 at 4 bits is 12 * 255 / 15 = 204. The
  // division is exact, as 1, 3 and 15 all divide 255.
  return static_cast<int>(Sample(v, bits)) * 255 / max;
}

// The index counts samples, not bytes. The buffer has to start zeroed, since depths below 8 are
// ORed into bytes they share.
void PutSample(std::vector<std::uint8_t>& row, std::size_t index, std::uint32_t value, int bits) {
  if (bits == 32) {
    std::memcpy(&row[4 * index], &value, 4);
  } else if (bits == 16) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(&row[2 * index], &v, 2);  // libtiff writes the machine's order
  } else if (bits == 8) {
    row[index] = static_cast<std::uint8_t>(value);
  } else {
    const std::size_t bit = index * static_cast<std::size_t>(bits);
    // The first sample takes the highest bits. Sample 5 at 2 bits starts at bit 10, so it goes
    // into byte 1 shifted left by 8 - 2 - 2 = 4.
    row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - bits - bit % 8));
  }
}

// The samples of stored pixel (sx, sy): colour (or grey) then alpha, as the
// case stores them.
std::vector<std::uint32_t> StoredSamples(const Case& c, int sx, int sy) {
  const bool blocks = c.layout == Layout::kJpeg;
  // This is the upright size, also for turned cases, because UprightPlace does the swapping.
  const int w = blocks ? 32 : kWidth, h = blocks ? 48 : kHeight;
  int x = 0, y = 0;
  UprightPlace(c.orientation, w, h, sx, sy, x, y);
  Rgba p = Upright(x, y, blocks);
  if (c.layout == Layout::kYCbCr) {
    const double luma = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
    // The limit is applied before rounding: pure blue has a blue difference of about 255.5, which
    // would round to 256 and wrap to 0 in a byte.
    const auto clamp = [](double v) {
      return static_cast<std::uint32_t>(std::lround(std::min(255.0, std::max(0.0, v))));
    };
    return {clamp(luma), clamp(128 + (p.b - luma) / 1.772), clamp(128 + (p.r - luma) / 1.402)};
  }
  if (c.alpha == Alpha::kAssociated) {
    // Rounded to the nearest 8-bit value before Sample widens it, so 16-bit and float files lose
    // as much colour as 8-bit ones, and ExpectUpright's tolerance holds at every depth. 200 under
    // alpha 77 is stored as 60.
    const auto premultiplied = [&](int v) { return (v * p.a + 127) / 255; };
    p = {premultiplied(p.r), premultiplied(p.g), premultiplied(p.b), p.a};
  }
  std::vector<std::uint32_t> samples;
  if (c.grey) {
    // Grey cases store the green component, and ExpectUpright expects it in all three channels.
    samples.push_back(Sample(p.g, c.bits));
  } else {
    for (int v : {p.r, p.g, p.b}) samples.push_back(Sample(v, c.bits));
  }
  if (c.alpha != Alpha::kNone) samples.push_back(Sample(p.a, c.bits));
  return samples;
}

// Returns the file's bytes and leaves case.tif in the folder, where the test opens it again by
// name for the band reader.
std::vector<std::uint8_t> WriteCase(const Case& c, const test::ScratchFolder& folder) {
  const bool blocks = c.layout == Layout::kJpeg;
  const int upright_w = blocks ? 32 : kWidth, upright_h = blocks ? 48 : kHeight;
  const bool swaps = c.orientation >= 5;
  const auto w = static_cast<std::uint32_t>(swaps ? upright_h : upright_w);
  const auto h = static_cast<std::uint32_t>(swaps ? upright_w : upright_h);
  const std::string name = (folder / "case.tif").string();
  TIFF* tiff = TIFFOpen(name.c_str(), "w");
  const bool planar = c.layout == Layout::kPlanarStrips || c.layout == Layout::kPlanarTiles;
  const bool tiled = c.layout == Layout::kContigTiles || c.layout == Layout::kPlanarTiles;
  const auto samples = static_cast<std::uint16_t>((c.grey ? 1 : 3) + (c.alpha != Alpha::kNone ? 1 : 0));
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits);
  // Without this tag samples count as unsigned integers, and the float bits would be read as huge
  // whole numbers.
  if (c.bits == 32) TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, c.orientation);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (c.alpha != Alpha::kNone) {
    const std::uint16_t extra = c.alpha == Alpha::kAssociated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (c.layout == Layout::kJpeg) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // libtiff turns our RGB into YCbCr
    // With libtiff's default 2 x 2 chroma subsampling a JPEG strip must be a multiple of 16 rows
    // high; both stored heights, 48 and 32, divide evenly.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  } else if (c.layout == Layout::kYCbCr) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // The default is 2 x 2, which packs samples in blocks; 1 x 1 keeps the three samples per pixel
    // that StoredSamples returns.
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    // 21 rows make three whole strips; a turned picture's 32 rows end in a short strip of 4.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7);
  } else {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (!tiled) TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7);
  }
  if (tiled) {
    // TIFF tile sides must be multiples of 16. They are set before TIFFTileSize is asked for the
    // buffer size.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
  }
  // Separate planes are written one after another with one sample per pixel, so the plane number
  // picks the sample; alpha, if present, is the last plane.
  const int planes = planar ? samples : 1;
  const int per_pixel = planar ? 1 : samples;
  for (int plane = 0; plane < planes; ++plane) {
    if (tiled) {
      for (std::uint32_t top = 0; top < h; top += 16) {
        for (std::uint32_t left = 0; left < w; left += 16) {
          // Edge tiles are stored at full size too: the loops stop at the picture's edge and the
          // rest stays zero.
          std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0);
          for (std::uint32_t r = 0; r < 16 && top + r < h; ++r) {
            for (std::uint32_t k = 0; k < 16 && left + k < w; ++k) {
              const std::vector<std::uint32_t> s = StoredSamples(c, int(left + k), int(top + r));
              for (int i = 0; i < per_pixel; ++i)
                PutSample(tile, (r * 16 + k) * std::size_t(per_pixel) + std::size_t(i),
                          s[std::size_t(planar ? plane : i)], c.bits);
            }
          }
          TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<std::uint16_t>(plane));
        }
      }
    } else {
      for (std::uint32_t y = 0; y < h; ++y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)), 0);
        if (c.layout == Layout::kJpeg) row.assign(std::size_t{w} * 3, 0);
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::vector<std::uint32_t> s = StoredSamples(c, int(x), int(y));
          for (int i = 0; i < per_pixel; ++i)
            PutSample(row, x * std::size_t(per_pixel) + std::size_t(i), s[std::size_t(planar ? plane : i)], c.bits);
        }
        // Rows go strictly downwards within a plane, as libtiff cannot write compressed strips in
        // random order.
        EXPECT_GE(TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)), 0) << c.Describe();
      }
    }
  }
  // Closing flushes the last strip and writes the directory, so the file cannot be read back
  // before this.
  TIFFClose(tiff);
  return test::ReadBytes(name);
}

// Every pixel of the decoded picture against the upright one.
void ExpectUpright(const Case& c, const PixelImage& decoded) {
  const bool blocks = c.layout == Layout::kJpeg;
  ASSERT_EQ(decoded.Width(), blocks ? 32 : kWidth) << c.Describe();
  ASSERT_EQ(decoded.Height(), blocks ? 48 : kHeight) << c.Describe();
  ASSERT_EQ(decoded.HasAlpha(), c.alpha != Alpha::kNone) << c.Describe();
  // The pixels have been turned already, so an orientation left in the metadata would turn them a
  // second time.
  EXPECT_EQ(ExifOrientation(decoded.GetMetadata().exif), 1) << c.Describe();
  // The largest excess over the tolerance, not the difference itself; starting from 0 ignores
  // differences within it.
  int worst = 0;
  for (int y = 0; y < decoded.Height(); ++y) {
    for (int x = 0; x < decoded.Width(); ++x) {
      // JPEG's chroma is smoothed across the blocks' edges: their insides
      // tell where each block went.
      if (blocks && (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12)) continue;
      const Rgba p = Upright(x, y, blocks);
      const std::uint8_t* bgr = decoded.Row(y) + 3 * x;
      // YCbCr gets 2 for rounding to 8 bits and back. Associated alpha replaces this value below:
      // alpha 77 allows 255 / 154 + 1 = 2, alpha 128 allows 1.
      int tolerance = c.layout == Layout::kJpeg ? 10 : c.layout == Layout::kYCbCr ? 2 : 0;
      std::array<int, 3> expected = {Shown(p.b, c.bits), Shown(p.g, c.bits), Shown(p.r, c.bits)};
      if (c.grey) expected = {Shown(p.g, c.bits), Shown(p.g, c.bits), Shown(p.g, c.bits)};
      if (c.alpha != Alpha::kNone) {
        // Compared without Shown, which holds because alpha is only tested at 8 bits or more.
        EXPECT_EQ(decoded.Alpha()[y * decoded.Width() + x], p.a) << c.Describe() << " at " << x << "," << y;
        // Premultiplying by 0 wipes out the colour, so black is expected; unassociated alpha must
        // keep the colour even where it is clear.
        if (c.alpha == Alpha::kAssociated && p.a == 0) expected = {0, 0, 0};
        // Premultiplied to 8 bits and back: within half a step of 255 / alpha.
        if (c.alpha == Alpha::kAssociated && p.a != 0) tolerance = 255 / (2 * p.a) + 1;
      }
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(bgr[k] - expected[std::size_t(k)]) - tolerance);
      if (worst > 0) {
        ADD_FAILURE() << c.Describe() << ": pixel " << x << "," << y << " is " << int(bgr[0]) << "," << int(bgr[1])
                      << "," << int(bgr[2]) << " (blue first), not " << expected[0] << "," << expected[1] << ","
                      << expected[2];
        // One report per case is enough: a wrongly turned picture would otherwise fail at nearly
        // every pixel.
        return;
      }
    }
  }
}

TEST(TiffConformance, EveryLayoutOrientationAlphaAndDepthGivesTheUprightPicture) {
  const test::ScratchFolder folder;
  std::vector<Case> cases;
  // Each orientation adds 72 cases from the four plain layouts, 6 of low-depth grey, one YCbCr and
  // one JPEG: 640 in all.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (Layout layout : {Layout::kContigStrips, Layout::kContigTiles, Layout::kPlanarStrips, Layout::kPlanarTiles}) {
      for (Alpha alpha : {Alpha::kNone, Alpha::kAssociated, Alpha::kUnassociated}) {
        for (int bits : {8, 16, 32}) {
          cases.push_back({layout, alpha, bits, false, orientation});
          cases.push_back({layout, alpha, bits, true, orientation});
        }
      }
    }
    for (int bits : {1, 2, 4}) {
      cases.push_back({Layout::kContigStrips, Alpha::kNone, bits, true, orientation});
      cases.push_back({Layout::kContigTiles, Alpha::kNone, bits, true, orientation});
    }
    cases.push_back({Layout::kYCbCr, Alpha::kNone, 8, false, orientation});
    cases.push_back({Layout::kJpeg, Alpha::kNone, 8, false, orientation});
  }
  for (const Case& c : cases) {
    PixelImage decoded;
    try {
      decoded = DecodePicture(WriteCase(c, folder));
    } catch (const PlatformError& error) {
      ADD_FAILURE() << c.Describe() << ": " << error.what() << " (" << error.Detail() << ")";
      // A case that cannot be decoded is reported and the remaining ones still run.
      continue;
    }
    ExpectUpright(c, decoded);

    // Contiguous strips without alpha, stored upright, are read band by
    // band too: the same rows.
    const std::unique_ptr<PictureRowReader> rows = OpenPictureRows((folder / "case.tif").string());
    // The condition goes both ways: a reader offered for any other case fails as well. YCbCr is
    // written in contiguous strips too, yet is expected to give none.
    EXPECT_EQ(rows != nullptr, c.layout == Layout::kContigStrips && c.alpha == Alpha::kNone && c.orientation == 1)
        << c.Describe();
    if (rows == nullptr) continue;
    const auto stride = static_cast<std::size_t>(decoded.Stride());
    std::vector<std::uint8_t> banded(stride * static_cast<std::size_t>(decoded.Height()));
    // 21 rows are read as five bands of 4 and a last one of 1.
    constexpr std::int32_t kBandRows = 4;  // does not divide the height
    for (std::int32_t first = 0; first < decoded.Height(); first += kBandRows)
      rows->ReadRows(first, std::min(kBandRows, decoded.Height() - first), banded.data() + first * stride);
    EXPECT_EQ(0, std::memcmp(banded.data(), decoded.Data(), banded.size())) << c.Describe();
  }
}

// Floats beyond 0..1 are held to it, and one that is not a number is 0.
TEST(TiffConformance, FloatSamplesAreHeldToZeroToOne) {
  const test::ScratchFolder folder;
  const std::string name = (folder / "float.tif").string();
  const std::array<float, 6> samples = {-0.5f, 1.5f, std::nanf(""), 0.5f, 0.25f, 1.0f};
  for (const bool white_is_zero : {false, true}) {
    SCOPED_TRACE(white_is_zero ? "0 is white" : "0 is black");
    TIFF* tiff = TIFFOpen(name.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(samples.size()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, white_is_zero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    // The compression has to be set before the predictor, a tag libtiff knows only once a codec
    // that supports it is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    // A fresh copy for each file, because libtiff takes a writable buffer and the predictor may
    // rearrange it in place.
    std::array<float, 6> row = samples;
    EXPECT_GE(TIFFWriteScanline(tiff, row.data(), 0, 0), 0);
    TIFFClose(tiff);
    const PixelImage decoded = DecodePicture(test::ReadBytes(name));
    // Values are rounded to nearest: 0.5 gives 127.5, shown as 128, and 0.25 gives 63.75, shown as
    // 64.
    std::array<int, 6> expected = {0, 255, 0, 128, 64, 255};
    // Inversion comes after the limits but before rounding: 0.5 is 128 again, not 255 - 128 = 127,
    // and the value that is not a number counts as 0 and so turns white.
    if (white_is_zero) expected = {255, 0, 255, 128, 191, 0};
    for (std::size_t x = 0; x < samples.size(); ++x) EXPECT_EQ(decoded.Row(0)[3 * x], expected[x]) << "sample " << x;
  }
}

}  // namespace
}  // namespace quorvel
