#include "platform/pixel_image.h"
#include "platform/platform_error.h"

namespace quorvel {

void PixelImage::LoadFromFile(const std::string& file_name) {
  throw PlatformError(messages::CannotOpenFile(file_name));
}

}  // namespace quorvel
