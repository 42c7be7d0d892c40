// libFuzzer target for the BMP reader. Any input must either decode or fail
// with a PlatformError; a decoded picture must survive a write and a second
// read unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/platform_error.h"
#include "formats/bmp_codec.h"

namespace {
// Small enough that no input spends the fuzzer's time clearing huge pictures.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 18;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  PixelImage picture;
  try {
    picture = DecodeBmp(std::span<const std::uint8_t>(data, size), kFuzzMaxPixels);
  } catch (const PlatformError&) {
    return 0;
  }
  const std::vector<std::uint8_t> written = EncodeBmp(picture);
  const PixelImage again = DecodeBmp(written, kFuzzMaxPixels);
  const std::size_t pixel_bytes =
      static_cast<std::size_t>(picture.Stride()) * static_cast<std::size_t>(picture.Height());
  if (again.Width() != picture.Width() || again.Height() != picture.Height() ||
      (pixel_bytes > 0 && std::memcmp(again.Data(), picture.Data(), pixel_bytes) != 0))
    std::abort();
  return 0;
}
