// Colours described by code points in HEIF files (nclx): a Display P3 AVIF
// and a PQ HEIC made with libheif go out with ICC profiles of their
// primaries, and the PQ light is tone-mapped rather than scaled.

#include <libheif/heif.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/colour_profile.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

heif_error AppendTo(heif_context*, const void* data, std::size_t size, void* user_data) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user_data);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIF file of four flat quadrants of grey or colour samples at `bits`
// bits, with an nclx box of the primaries and transfer, made by libheif.
std::vector<std::uint8_t> NclxFile(bool avif, int bits, const std::uint16_t (&quadrants)[4][3],
                                   heif_color_primaries primaries, heif_transfer_characteristics transfer) {
  constexpr int kSide = 64;
  heif_context* context = heif_context_alloc();
  heif_image* image = nullptr;
  heif_image_create(kSide, kSide, heif_colorspace_RGB,
                    bits > 8 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, kSide, kSide, bits);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const std::uint16_t* rgb = quadrants[x / 32 + 2 * (y / 32)];
      for (int c = 0; c < 3; ++c) {
        if (bits > 8) {
          plane[y * stride + 6 * x + 2 * c] = static_cast<std::uint8_t>(rgb[c]);
          plane[y * stride + 6 * x + 2 * c + 1] = static_cast<std::uint8_t>(rgb[c] >> 8);
        } else {
          plane[y * stride + 3 * x + c] = static_cast<std::uint8_t>(rgb[c]);
        }
      }
    }
  }
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(primaries));
  heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<std::uint16_t>(transfer));
  heif_nclx_color_profile_set_matrix_coefficients(nclx, avif ? 0 : 9);
  nclx->full_range_flag = 1;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
  if (avif) {
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");  // RGB coded as it is
  } else {
    heif_encoder_set_lossy_quality(encoder, 95);
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->output_nclx_profile = nclx;
  options->macOS_compatibility_workaround_no_nclx_profile = 0;  // else HEIC gets no colour box
  const heif_error error = heif_context_encode_image(context, image, encoder, options, nullptr);
  EXPECT_EQ(error.code, heif_error_Ok) << error.message;
  std::vector<std::uint8_t> bytes;
  heif_writer writer{1, AppendTo};
  heif_context_write(context, &writer, &bytes);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_nclx_color_profile_free(nclx);
  heif_image_release(image);
  heif_context_free(context);
  return bytes;
}

void ExpectColumns(const std::vector<std::uint8_t>& profile, const double (&expected)[3][3]) {
  ProfileColumns columns{};
  ASSERT_TRUE(ReadProfileColumns(profile, columns));
  const double* got[3] = {columns.red, columns.green, columns.blue};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], expected[i][k], 0.002) << "column " << i << ", " << k;
}

// The D50-adapted columns of the published Display P3 and BT.2020 profiles.
constexpr double kDisplayP3[3][3] = {{0.5151, 0.2412, -0.0011}, {0.2920, 0.6922, 0.0419}, {0.1571, 0.0666, 0.7841}};
constexpr double kBt2020[3][3] = {{0.6734, 0.2790, -0.0019}, {0.1656, 0.6753, 0.0299}, {0.1251, 0.0456, 0.7972}};

TEST(ColourProfile, ADisplayP3AvifGoesOutWithADisplayP3Profile) {
  const std::uint16_t quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {40, 90, 200}, {250, 250, 250}};
  const PixelImage loaded = DecodePicture(
      NclxFile(true, 8, quadrants, heif_color_primaries_SMPTE_EG_432_1, heif_transfer_characteristic_IEC_61966_2_1));
  ExpectColumns(loaded.GetMetadata().icc, kDisplayP3);
  EXPECT_EQ(loaded.Pixel(0, 0), 0x0000FFu);  // the samples themselves are kept (red)
  EXPECT_EQ(loaded.Pixel(40, 40), 0xFAFAFAu);
  for (const PictureFormat format :
       {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kTiff, PictureFormat::kWebp})
    EXPECT_EQ(DecodePicture(EncodePicture(loaded, format)).GetMetadata().icc, loaded.GetMetadata().icc) << int(format);

  // sRGB described by code points needs no profile.
  const PixelImage srgb = DecodePicture(
      NclxFile(true, 8, quadrants, heif_color_primaries_ITU_R_BT_709_5, heif_transfer_characteristic_IEC_61966_2_1));
  EXPECT_TRUE(srgb.GetMetadata().icc.empty());
}

TEST(ColourProfile, PqLightIsToneMappedToTheReferenceWhite) {
  // PQ codes (10 bits) of 0, 100, 203 and 1000 cd/m².
  const std::uint16_t quadrants[4][3] = {{0, 0, 0}, {520, 520, 520}, {594, 594, 594}, {769, 769, 769}};
  const PixelImage loaded =
      DecodePicture(NclxFile(false, 10, quadrants, heif_color_primaries_ITU_R_BT_2020_2_and_2100_0,
                             heif_transfer_characteristic_ITU_R_BT_2100_0_PQ));
  ExpectColumns(loaded.GetMetadata().icc, kBt2020);
  const int black = loaded.Row(16)[3 * 16], dim = loaded.Row(16)[3 * 48], white = loaded.Row(48)[3 * 16],
            peak = loaded.Row(48)[3 * 48];
  EXPECT_LE(black, 2);
  EXPECT_GE(peak, 253);   // the content's peak is the display's white
  EXPECT_GE(white, 225);  // reference white just below it, not the 148 of a linear scaling
  EXPECT_GT(white - dim, 15);
  EXPECT_GT(dim, 150);
}

TEST(ColourProfile, HdrTablesRiseFromBlackToWhite) {
  for (const HdrTransfer transfer : {HdrTransfer::kPq, HdrTransfer::kHlg}) {
    const std::vector<std::uint8_t> table = HdrToSdrTable(transfer, 10, 1000);
    ASSERT_EQ(table.size(), 1024u);
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), 255);
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_GE(table[i], table[i - 1]) << i;
  }
}

}  // namespace
}  // namespace quorvel
