/*
 * Wraps libde265 as a libheif decoder plugin: a table of plain functions that share one
 * heap-allocated Decoder, passed around as a void pointer. Coded data is split into NAL units and
 * queued as it is pushed, while a running byte count is kept. Decoding starts only when the image
 * is asked for, since that count sets how many worker threads to start. The decoded planes are
 * then copied row by row into a new libheif image, which goes to the caller with its colour
 * description.
 */
#include "formats/hevc_decoder.h"

#include <libde265/de265.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

namespace quorvel {
namespace {

// Above libheif's built-in decoders (100), so libheif picks this one.
constexpr int kPriority = 120;
// About one worker per 64 KiB of coded picture: a 512-pixel grid tile
// (which libheif decodes beside the others) gets one, a 24-megapixel photo
// every core.
constexpr std::size_t kCodedBytesPerThread = 64 * 1024;
// libde265 refuses more worker threads than this.
constexpr int kMaxThreads = 32;

struct Decoder {
  de265_decoder_context* context = nullptr;
  // Grows with each successful PushData, length prefixes included; DecodeImage reads it to choose
  // the thread count.
  std::size_t coded_bytes = 0;
};

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error Failed(heif_suberror_code code, const char* text) { return {heif_error_Decoder_plugin_error, code, text}; }

const char* Name() { return "libde265 HEVC decoder, one picture on several threads"; }
void Initialise() { de265_init(); }
void Deinitialise() { de265_free(); }
// Zero tells libheif that this plugin cannot take the format.
int Supports(heif_compression_format format) { return format == heif_compression_HEVC ? kPriority : 0; }

// The caller gets a Decoder only on success and gives it back through FreeDecoder; on failure *out
// is not written.
heif_error NewDecoder(void** out) {
  auto* decoder = new Decoder;
  decoder->context = de265_new_decoder();
  if (decoder->context == nullptr) {
    delete decoder;
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "libde265 could not start"};
  }
  *out = decoder;
  return Ok();
}

void FreeDecoder(void* raw) {
  auto* decoder = static_cast<Decoder*>(raw);
  de265_free_decoder(decoder->context);
  delete decoder;
}

// libheif hands the NAL units each behind a 4-byte big-endian length.
heif_error PushData(void* raw, const void* data, std::size_t size) {
  auto* decoder = static_cast<Decoder*>(raw);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  while (at < size) {
    // at never passes size, so size - at cannot wrap below zero.
    if (size - at < 4) return Failed(heif_suberror_End_of_data, "HEVC data ends inside a NAL unit's length");
    // Widened before shifting, because a byte of 128 or more shifted left by 24 would not fit a
    // signed int. Bytes 00 00 01 02 give 258.
    const std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    // Compared with what remains rather than by adding to at, so a huge length cannot overflow the
    // sum. The second limit is there because de265_push_NAL takes its length as an int.
    if (length > size - at || length > INT32_MAX)
      return Failed(heif_suberror_End_of_data, "HEVC NAL unit beyond its data");
    de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr);
    at += length;
  }
  decoder->coded_bytes += size;
  return Ok();
}

// The decoded picture as libheif's YCbCr (or monochrome) image with the
// colour description its bitstream gives.
heif_error ToHeifImage(const de265_image* decoded, heif_image** out) {
  const bool mono = de265_get_chroma_format(decoded) == de265_chroma_mono;
  const int planes = mono ? 1 : 3;
  const int bits = de265_get_bits_per_pixel(decoded, 0);
  // One depth, taken from luma, serves for creating and copying all planes, so chroma has to match
  // it.
  for (int c = 1; c < planes; ++c)
    if (de265_get_bits_per_pixel(decoded, c) != bits)
      return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
              "HEVC planes of different depths"};
  // Owned by this function until it is stored in *out at the end; each failure after its creation
  // has to release it.
  heif_image* image = nullptr;
  // The chroma cast works because both libraries number monochrome, 4:2:0, 4:2:2 and 4:4:4 as 0 to
  // 3.
  heif_error error = heif_image_create(de265_get_image_width(decoded, 0), de265_get_image_height(decoded, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                       static_cast<heif_chroma>(de265_get_chroma_format(decoded)), &image);
  if (error.code != heif_error_Ok) return error;
  constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < planes; ++c) {
    const int width = de265_get_image_width(decoded, c);
    const int height = de265_get_image_height(decoded, c);
    if (width <= 0 || height <= 0) {
      heif_image_release(image);
      return Failed(heif_suberror_Invalid_image_size, "HEVC picture without pixels");
    }
    error = heif_image_add_plane(image, kChannels[c], width, height, bits);
    if (error.code != heif_error_Ok) {
      heif_image_release(image);
      return error;
    }
    int source_stride = 0;
    int target_stride = 0;
    const std::uint8_t* source = de265_get_image_plane(decoded, c, &source_stride);
    std::uint8_t* target = heif_image_get_plane(image, kChannels[c], &target_stride);
    // Samples deeper than 8 bits take two bytes: at 10 bits, (10 + 7) / 8 is 2, so a row 4000 wide
    // copies 8000 bytes.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * ((bits + 7) / 8);
    // Row by row, since the two libraries may pad their rows differently.
    for (int y = 0; y < height; ++y)
      std::memcpy(target + static_cast<std::ptrdiff_t>(y) * target_stride,
                  source + static_cast<std::ptrdiff_t>(y) * source_stride, row_bytes);
  }
  // Values the bitstream gives that libheif does not know are left at their
  // defaults, as its own decoder leaves them when decoding is not strict.
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  heif_nclx_color_profile_set_color_primaries(nclx,
                                              static_cast<std::uint16_t>(de265_get_image_colour_primaries(decoded)));
  heif_nclx_color_profile_set_transfer_characteristics(
      nclx, static_cast<std::uint16_t>(de265_get_image_transfer_characteristics(decoded)));
  heif_nclx_color_profile_set_matrix_coefficients(
      nclx, static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(decoded)));
  nclx->full_range_flag = de265_get_image_full_range_flag(decoded) != 0;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
  *out = image;
  return Ok();
}

heif_error DecodeImage(void* raw, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(raw);
  // With 8 cores, 20 KiB of data divides to 0 and is raised to 1 thread, while 3 MiB divides to 48
  // and is cut to 8. hardware_concurrency may return 0, and the inner max keeps the upper bound
  // from falling below the lower one.
  const int threads = static_cast<int>(
      std::clamp<std::size_t>(decoder->coded_bytes / kCodedBytesPerThread, 1,
                              std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads)));
  de265_start_worker_threads(decoder->context, threads);
  // Tells libde265 that no more input follows, so it finishes the last picture instead of waiting
  // for data.
  de265_flush_data(decoder->context);
  *out = nullptr;
  // Stands as the answer unless a picture comes out of the loop.
  heif_error result = Failed(heif_suberror_Unspecified, "HEVC data holds no picture");
  int more = 0;
  do {
    more = 0;
    if (de265_decode(decoder->context, &more) != DE265_OK) break;
    // A stream of several pictures gives the last, as libheif's own decoder does.
    if (const de265_image* decoded = de265_get_next_picture(decoder->context)) {
      // Frees the earlier picture's image before it is replaced; the null then stays in *out if
      // the conversion fails.
      if (*out != nullptr) heif_image_release(*out);
      *out = nullptr;
      result = ToHeifImage(decoded, out);
      // The picture belongs to libde265 and is valid only until this call, so the copy has to come
      // first.
      de265_release_next_picture(decoder->context);
      if (result.code != heif_error_Ok) return result;
    }
  } while (more);
  return result;
}

// Either setting decodes the same way.
void SetStrictDecoding(void*, int) {}

// Filled by position, so the entries must keep the field order of heif_decoder_plugin.
const heif_decoder_plugin kPlugin{
    3,         &Name,        &Initialise,        &Deinitialise,     &Supports, &NewDecoder, &FreeDecoder,
    &PushData, &DecodeImage, &SetStrictDecoding, "quorvel-libde265"};

}  // namespace

const heif_decoder_plugin& ParallelHevcDecoder() { return kPlugin; }

}  // namespace quorvel
