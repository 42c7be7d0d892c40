// WebP through libwebp: the picture is decoded straight into the blue, green,
// red rows; EXIF, ICC and XMP travel in the container's chunks, read with the
// demuxer and written with the muxer.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/platform_error.h"
#include "formats/decode_budget.h"
#include "formats/location_metadata.h"
#include "formats/photo_codecs.h"
#include "formats/picture_formats.h"

namespace quorvel {
namespace {

// The largest side a WebP bitstream can describe.
constexpr int kMaxWebpSide = 16383;

[[noreturn]] void ThrowInvalidWebp(const std::string& reason) {
  throw PlatformError(ErrorKind::kInvalidBitmap, "WebP: " + reason);
}

[[noreturn]] void ThrowWebpWriteError(const std::string& reason) {
  throw PlatformError(ErrorKind::kStreamWriteError, "WebP: " + reason);
}

std::string DecodeStatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated data";
    default: return "decoding failed (status " + std::to_string(static_cast<int>(status)) + ")";
  }
}

std::string EncodeErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "picture size not allowed";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "compressed data too large; try a lower quality";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    default: return "encoding failed (error " + std::to_string(static_cast<int>(error)) + ")";
  }
}

// Decodes the colours, and the alpha channel when the file has one, into
// picture, which is already sized. Without alpha the decoder writes the rows
// in place; with alpha it needs four bytes a pixel, so it writes a
// blue-green-red-alpha copy that is then split.
void DecodeWebpPixels(std::span<const std::uint8_t> bytes, bool has_alpha, PixelImage& picture) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) ThrowInvalidWebp("library version mismatch");
  const std::size_t pixels = static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
  std::unique_ptr<std::uint8_t[]> bgra;
  config.output.is_external_memory = 1;
  if (has_alpha) {
    bgra.reset(new (std::nothrow) std::uint8_t[4 * pixels]);
    if (!bgra) throw PlatformError(ErrorKind::kOutOfMemory);
    config.output.colorspace = MODE_BGRA;
    config.output.u.RGBA.rgba = bgra.get();
    config.output.u.RGBA.stride = 4 * picture.Width();
    config.output.u.RGBA.size = 4 * pixels;
  } else {
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = picture.Data();
    config.output.u.RGBA.stride = 3 * picture.Width();
    config.output.u.RGBA.size = 3 * pixels;
  }
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing but what the decoder kept for itself
  if (status != VP8_STATUS_OK) ThrowInvalidWebp(DecodeStatusText(status));
  if (!has_alpha) return;

  picture.AddAlpha();
  std::uint8_t* bgr = picture.Data();
  std::uint8_t* alpha = picture.Alpha();
  const std::uint8_t* source = bgra.get();
  for (std::size_t i = 0; i < pixels; ++i, source += 4, bgr += 3) {
    bgr[0] = source[0];
    bgr[1] = source[1];
    bgr[2] = source[2];
    alpha[i] = source[3];
  }
}

std::vector<std::uint8_t> ChunkBytes(WebPDemuxer* demuxer, const char fourcc[4]) {
  std::vector<std::uint8_t> bytes;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk)) {
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

// EXIF, ICC and XMP chunks of a file the decoder has accepted.
void ReadWebpChunks(std::span<const std::uint8_t> bytes, Metadata& metadata) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data), &WebPDemuxDelete);
  if (!demuxer) return;  // a bare VP8 or VP8L bitstream: no chunks
  metadata.exif = ChunkBytes(demuxer.get(), "EXIF");
  metadata.icc = ChunkBytes(demuxer.get(), "ICCP");
  metadata.xmp = ChunkBytes(demuxer.get(), "XMP ");
  // The chunk holds the TIFF structure itself; some writers keep the
  // "Exif\0\0" prefix of the JPEG segment in front of it.
  static constexpr std::uint8_t kJpegExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (metadata.exif.size() >= 6 && std::memcmp(metadata.exif.data(), kJpegExifPrefix, 6) == 0)
    metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + 6);
}

int AppendToVector(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

// The picture's colours (and alpha) as a WebP bitstream without chunks.
std::vector<std::uint8_t> EncodeWebpBitstream(const PixelImage& image, bool lossless, int quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) ThrowWebpWriteError("library version mismatch");
  if (lossless) {
    // Effort level 4 of 9: on photographs about half the time of cwebp's
    // default effort, for a file no larger.
    if (!WebPConfigLosslessPreset(&config, 4)) ThrowWebpWriteError("library version mismatch");
  } else {
    config.quality = static_cast<float>(quality);
    config.alpha_quality = 100;  // the alpha channel is always coded without loss
  }
  config.exact = 1;  // keep the colours under fully transparent pixels as they are

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) ThrowWebpWriteError("library version mismatch");
  picture.width = image.Width();
  picture.height = image.Height();
  // Lossless coding and an alpha channel need the ARGB form; lossy colours
  // alone go straight to YUV.
  picture.use_argb = lossless || image.HasAlpha();
  std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> owner(&picture, &WebPPictureFree);
  if (!WebPPictureImportBGR(&picture, image.Data(), 3 * image.Width())) ThrowWebpWriteError("out of memory");
  if (image.HasAlpha()) {
    const std::uint8_t* alpha = image.Alpha();
    for (int y = 0; y < image.Height(); ++y) {
      std::uint32_t* argb = picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride;
      for (int x = 0; x < image.Width(); ++x, ++alpha) argb[x] = (argb[x] & 0x00FFFFFFu) | std::uint32_t{*alpha} << 24;
    }
  }

  std::vector<std::uint8_t> bitstream;
  picture.writer = &AppendToVector;
  picture.custom_ptr = &bitstream;
  if (!WebPEncode(&config, &picture)) ThrowWebpWriteError(EncodeErrorText(picture.error_code));
  return bitstream;
}

// Wraps the bitstream with the metadata chunks in an extended container.
std::vector<std::uint8_t> AddWebpChunks(const std::vector<std::uint8_t>& bitstream, const Metadata& metadata) {
  std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), &WebPMuxDelete);
  if (!mux) ThrowWebpWriteError("out of memory");
  const WebPData image{bitstream.data(), bitstream.size()};
  if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK) ThrowWebpWriteError("cannot wrap the bitstream");
  const struct {
    const char* fourcc;
    const std::vector<std::uint8_t>& bytes;
  } chunks[] = {{"ICCP", metadata.icc}, {"EXIF", metadata.exif}, {"XMP ", metadata.xmp}};
  for (const auto& chunk : chunks) {
    if (chunk.bytes.empty()) continue;
    const WebPData data{chunk.bytes.data(), chunk.bytes.size()};
    if (WebPMuxSetChunk(mux.get(), chunk.fourcc, &data, 0) != WEBP_MUX_OK)
      ThrowWebpWriteError(std::string("cannot add the ") + chunk.fourcc + " chunk");
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) ThrowWebpWriteError("cannot assemble the file");
  std::vector<std::uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return file;
}

}  // namespace

PixelImage DecodeWebp(std::span<const std::uint8_t> bytes, std::int64_t max_pixels) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) ThrowInvalidWebp(DecodeStatusText(status));
  // Frames of an animation may each cover part of the canvas and blend into
  // the ones before; a still picture is what a portrait retouch works on.
  if (features.has_animation) ThrowInvalidWebp("animated pictures are not supported");
  if (features.width <= 0 || features.height <= 0) ThrowInvalidWebp("empty picture");
  CheckDeclaredPixels("WebP", features.width, features.height, bytes.size(), kWebpPixelsPerByte, max_pixels);

  PixelImage picture;
  picture.SetSize(features.width, features.height);
  DecodeWebpPixels(bytes, features.has_alpha != 0, picture);

  Metadata metadata;
  metadata.source_format = PictureFormat::kWebp;
  metadata.lossless = features.format == 2;
  ReadWebpChunks(bytes, metadata);
  picture.SetMetadata(std::move(metadata));
  return picture;
}

std::vector<std::uint8_t> EncodeWebp(const PixelImage& image, const EncodeOptions& options) {
  if (image.Empty()) ThrowWebpWriteError("empty picture");
  if (image.Width() > kMaxWebpSide || image.Height() > kMaxWebpSide)
    ThrowWebpWriteError("picture larger than 16383 pixels on a side");
  const Metadata metadata = MetadataToWrite(image.GetMetadata(), options);
  // A picture that came without loss stays so, unless a quality is asked for.
  const bool lossless = metadata.lossless && options.quality == 0;
  const int quality = options.quality == 0 ? DefaultQuality(PictureFormat::kWebp) : options.quality;
  std::vector<std::uint8_t> bitstream = EncodeWebpBitstream(image, lossless, quality);
  if (metadata.exif.empty() && metadata.icc.empty() && metadata.xmp.empty()) return bitstream;
  return AddWebpChunks(bitstream, metadata);
}

}  // namespace quorvel
