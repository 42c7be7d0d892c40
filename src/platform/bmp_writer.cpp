#include "platform/pixel_image.h"
#include "platform/platform_error.h"

namespace quorvel {

void PixelImage::SaveToFile(const std::string& file_name) const {
  throw PlatformError(messages::CannotCreateFile(file_name));
}

}  // namespace quorvel
