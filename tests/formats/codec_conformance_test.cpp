// The EXIF orientation in every format that carries it in an EXIF blob
// (PNG, lossless WebP, JPEG), stored as SHORT as EXIF asks or as LONG as
// some writers do, in both byte orders, with and without alpha: the picture
// always lands upright with its orientation set to 1. (TIFF keeps its
// orientation in its own tag: the TIFF table covers it; HEIF turns by its
// container, which libheif applies.)

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/exif_orientation.h"
#include "formats/picture_files.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// Where stored pixel (sx, sy) of a w x h upright picture stored under the
// orientation comes from.
void UprightPlace(int orientation, int w, int h, int sx, int sy, int& x, int& y) {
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

// The upright picture: flat 16 x 16 blocks for JPEG, every pixel different
// otherwise; alpha differs everywhere.
PixelImage UprightPicture(bool blocks, bool alpha) {
  constexpr std::array<ColorValue, 6> kBlocks = {0x1E1EC8, 0x1EC81E, 0xC81E1E, 0x28DCDC, 0xDCDC28, 0x0A3C78};
  PixelImage picture = blocks ? PixelImage() : test::PatternPicture(24, 17);
  if (blocks) {
    picture.SetSize(32, 48);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 32; ++x) picture.SetPixel(x, y, kBlocks[static_cast<std::size_t>(x / 16 + 2 * (y / 16))]);
    }
  }
  if (alpha) {
    picture.AddAlpha();
    for (int i = 0; i < picture.Width() * picture.Height(); ++i)
      picture.Alpha()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return picture;
}

PixelImage StoredUnder(const PixelImage& upright, int orientation) {
  const int w = upright.Width(), h = upright.Height();
  PixelImage stored;
  stored.SetSize(orientation >= 5 ? h : w, orientation >= 5 ? w : h);
  if (upright.HasAlpha()) stored.AddAlpha();
  for (int sy = 0; sy < stored.Height(); ++sy) {
    for (int sx = 0; sx < stored.Width(); ++sx) {
      int x = 0, y = 0;
      UprightPlace(orientation, w, h, sx, sy, x, y);
      stored.SetPixel(sx, sy, upright.Pixel(x, y));
      if (upright.HasAlpha()) stored.Alpha()[sy * stored.Width() + sx] = upright.Alpha()[y * w + x];
    }
  }
  return stored;
}

// test::ExifBlob with its orientation entry stored as one LONG.
std::vector<std::uint8_t> ExifBlob(bool big_endian, int orientation, bool as_long) {
  std::vector<std::uint8_t> exif = test::ExifBlob(big_endian, orientation);
  if (!as_long) return exif;
  const std::size_t entry = 8 + 2 + 12;
  exif[entry + (big_endian ? 3 : 2)] = 4;
  for (int i = 0; i < 4; ++i)
    exif[entry + 8 + std::size_t(i)] = static_cast<std::uint8_t>(orientation >> (8 * (big_endian ? 3 - i : i)));
  return exif;
}

TEST(CodecConformance, EveryOrientationShortOrLongInEitherByteOrderLandsUpright) {
  struct Format {
    PictureFormat format;
    bool lossy;
    bool alpha;
  };
  const Format formats[] = {{PictureFormat::kPng, false, false},
                            {PictureFormat::kPng, false, true},
                            {PictureFormat::kWebp, false, false},
                            {PictureFormat::kWebp, false, true},
                            {PictureFormat::kJpeg, true, false}};
  for (const Format& f : formats) {
    const PixelImage upright = UprightPicture(f.lossy, f.alpha);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      for (const bool as_long : {false, true}) {
        for (const bool big_endian : {false, true}) {
          SCOPED_TRACE("format " + std::to_string(static_cast<int>(f.format)) + (f.alpha ? " with alpha" : "") +
                       ", orientation " + std::to_string(orientation) + (as_long ? " LONG" : " SHORT") +
                       (big_endian ? ", big-endian" : ", little-endian"));
          PixelImage stored = StoredUnder(upright, orientation);
          Metadata metadata;
          metadata.lossless = !f.lossy;  // WebP then codes without loss
          metadata.exif = ExifBlob(big_endian, orientation, as_long);
          stored.SetMetadata(metadata);
          const PixelImage loaded = DecodePicture(EncodePicture(stored, f.format, {f.lossy ? 95 : 0}));
          ASSERT_EQ(loaded.Width(), upright.Width());
          ASSERT_EQ(loaded.Height(), upright.Height());
          EXPECT_EQ(ExifOrientation(loaded.GetMetadata().exif), 1);
          int worst = 0;
          for (int y = 0; y < upright.Height(); ++y) {
            for (int x = 0; x < upright.Width(); ++x) {
              if (f.lossy && (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12)) continue;  // block edges
              for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(loaded.Row(y)[3 * x + k] - upright.Row(y)[3 * x + k]));
              if (f.alpha) {
                ASSERT_EQ(loaded.Alpha()[y * upright.Width() + x], upright.Alpha()[y * upright.Width() + x]);
              }
            }
          }
          EXPECT_LE(worst, f.lossy ? 6 : 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
