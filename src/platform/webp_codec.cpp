// WebP files: not built into this version yet.

#include "platform/photo_codecs.h"
#include "platform/platform_error.h"

namespace quorvel {

PixelImage DecodeWebp(std::span<const std::uint8_t>, std::int64_t) {
  throw PlatformError(messages::InvalidBitmap(), "WebP: not available");
}

std::vector<std::uint8_t> EncodeWebp(const PixelImage&, const EncodeOptions&) {
  throw PlatformError(messages::StreamWriteError(), "WebP: not available");
}

}  // namespace quorvel
