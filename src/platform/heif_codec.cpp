// HEIC and AVIF files: not built into this version yet.

#include "platform/photo_codecs.h"
#include "platform/platform_error.h"

namespace quorvel {

PixelImage DecodeHeif(std::span<const std::uint8_t>, std::int64_t) {
  throw PlatformError(messages::InvalidBitmap(), "HEIF: not available");
}

std::vector<std::uint8_t> EncodeHeif(const PixelImage&, PictureFormat, const EncodeOptions&) {
  throw PlatformError(messages::StreamWriteError(), "HEIF: not available");
}

}  // namespace quorvel
