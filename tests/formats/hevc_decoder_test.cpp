// The HEVC decoder that runs a picture on several threads gives the very
// pixels libheif's own libde265 decoder gives, and is the one libheif uses.

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/pixel_image.h"
#include "formats/hevc_decoder.h"
#include "formats/picture_files.h"
#include "hostile_pictures.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// The primary image decoded to interleaved RGB by the decoder named.
std::vector<std::uint8_t> DecodeRgbWith(const std::vector<std::uint8_t>& file, const char* decoder_id, int& width) {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  EXPECT_EQ(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code,
            heif_error_Ok);
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_get_primary_image_handle(context.get(), &handle).code, heif_error_Ok);
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->decoder_id = decoder_id;
  heif_image* image = nullptr;
  const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
  heif_decoding_options_free(options);
  heif_image_handle_release(handle);
  EXPECT_EQ(error.code, heif_error_Ok) << decoder_id << ": " << error.message;
  if (error.code != heif_error_Ok) return {};
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  width = heif_image_get_width(image, heif_channel_interleaved);
  const int height = heif_image_get_height(image, heif_channel_interleaved);
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) rgb.insert(rgb.end(), plane + y * stride, plane + y * stride + 3 * width);
  heif_image_release(image);
  return rgb;
}

// The samples of picture (blue, green, red rows) that differ from rgb
// (interleaved red, green, blue of the same size).
std::size_t DifferingSamples(const PixelImage& picture, const std::vector<std::uint8_t>& rgb) {
  std::size_t differing = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        differing += picture.Row(y)[3 * x + c] != rgb[(std::size_t{3} * (y * picture.Width() + x)) + 2 - c];
  return differing;
}

TEST(HevcDecoder, DecodesOnSeveralThreadsToLibheifsOwnPixels) {
  // Noise, so that the coded picture is large enough to be decoded on
  // several threads (one per 64 KiB); odd sides, which the coder pads.
  const PixelImage source = test::NoisePicture(1201, 803);
  const std::vector<std::uint8_t> file = EncodePicture(source, PictureFormat::kHeif, {.quality = 90});
  ASSERT_GT(file.size(), 4u * 64 * 1024) << "too small to be decoded on several threads";

  const PixelImage ours = DecodePicture(file);  // registers the decoder
  int width = 0;
  const std::vector<std::uint8_t> libheifs = DecodeRgbWith(file, "libde265", width);
  const std::vector<std::uint8_t> through_ours = DecodeRgbWith(file, ParallelHevcDecoder().id_name, width);
  ASSERT_EQ(width, ours.Width());
  ASSERT_EQ(libheifs.size(), std::size_t{3} * ours.Width() * ours.Height());
  EXPECT_TRUE(through_ours == libheifs);
  EXPECT_EQ(DifferingSamples(ours, libheifs), 0u);
}

// A phone's HEIC is a grid of tiles, decoded side by side: the same pixels
// as libheif's own decoder gives them.
TEST(HevcDecoder, AGridsTilesDecodeToLibheifsOwnPixels) {
  const std::vector<std::uint8_t> tile =
      EncodePicture(test::NoisePicture(256, 256), PictureFormat::kHeif, {.quality = 90});
  const std::vector<std::uint8_t> grid = testing::ReusedTileGrid(tile, 256, 1024, false);
  const PixelImage ours = DecodePicture(grid);
  ASSERT_EQ(ours.Width(), 1024);
  ASSERT_EQ(ours.Height(), 1024);
  int width = 0;
  const std::vector<std::uint8_t> libheifs = DecodeRgbWith(grid, "libde265", width);
  ASSERT_EQ(libheifs.size(), std::size_t{3} * 1024 * 1024);
  EXPECT_EQ(DifferingSamples(ours, libheifs), 0u);
  // Every tile is the same picture.
  const PixelImage alone = DecodePicture(tile);
  EXPECT_EQ(std::memcmp(ours.Row(768) + 3 * 768, alone.Row(0), 3 * 256), 0);
}

TEST(HevcDecoder, RanksAboveLibheifsOwnForHevcOnly) {
  const heif_decoder_plugin& decoder = ParallelHevcDecoder();
  EXPECT_GT(decoder.does_support_format(heif_compression_HEVC), 100);
  EXPECT_EQ(decoder.does_support_format(heif_compression_AV1), 0);
}

}  // namespace
}  // namespace quorvel
