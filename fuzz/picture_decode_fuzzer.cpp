// libFuzzer target for the whole picture decoding entry point: every
// format, found from the content, with the EXIF orientation applied. Any
// input must either decode or fail with a PlatformError; a decoded picture
// (colours and alpha) must survive a lossless PNG write and a second read
// unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/platform_error.h"
#include "formats/picture_files.h"

namespace {
// Small enough that no input spends the fuzzer's time clearing huge pictures.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 18;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  PixelImage picture;
  try {
    picture = DecodePicture(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels);
  } catch (const PlatformError&) {
    return 0;
  }
  if (picture.Empty()) return 0;
  const PixelImage again = DecodePicture(EncodePicture(picture, PictureFormat::kPng), kFuzzMaxPixels);
  const std::size_t pixel_bytes = static_cast<std::size_t>(picture.Stride()) * static_cast<std::size_t>(picture.Height());
  const std::size_t alpha_bytes = static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
  if (again.Width() != picture.Width() || again.Height() != picture.Height() ||
      std::memcmp(again.Data(), picture.Data(), pixel_bytes) != 0 || again.HasAlpha() != picture.HasAlpha() ||
      (picture.HasAlpha() && std::memcmp(again.Alpha(), picture.Alpha(), alpha_bytes) != 0))
    std::abort();
  return 0;
}
