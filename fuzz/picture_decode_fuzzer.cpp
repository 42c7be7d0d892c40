// libFuzzer target for the whole picture decoding entry point: every
// format, found from the content, with the EXIF orientation applied. Any
// input must either decode or fail with a PlatformError; a decoded picture
// (colours and alpha) must survive a lossless PNG write and a second read
// unchanged, and where the bytes as a file can be read band by band, the
// bands must be its rows; the decoder-reduced rows must read to the end.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/platform_error.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"

namespace {
// Small enough that no input spends the fuzzer's time clearing huge pictures.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 18;
// The rows of file_name band by band against picture; aborts when they
// differ. Reading may fail as the whole decode did not (a PlatformError).
void CheckBands(const std::string& file_name, const quorvel::PixelImage& picture) {
  using namespace quorvel;
  constexpr std::int32_t kBandRows = 3;
  if (std::unique_ptr<PictureRowReader> reader = OpenPictureRows(file_name)) {
    if (reader->Width() != picture.Width() || reader->Height() != picture.Height()) std::abort();
    std::vector<std::uint8_t> band(static_cast<std::size_t>(kBandRows * picture.Stride()));
    for (std::int32_t first = 0; first < picture.Height(); first += kBandRows) {
      const std::int32_t count = std::min(kBandRows, picture.Height() - first);
      reader->ReadRows(first, count, band.data());
      if (std::memcmp(band.data(), picture.Row(first), static_cast<std::size_t>(count * picture.Stride())) != 0)
        std::abort();
    }
  }
  const auto least = [](std::int32_t, std::int32_t) { return ReducedSizeLimit{1, 1}; };
  if (std::unique_ptr<PictureRowReader> reduced = OpenReducedPictureRows(file_name, least)) {
    std::vector<std::uint8_t> band(static_cast<std::size_t>(3 * reduced->Width()));
    for (std::int32_t row = 0; row < reduced->Height(); ++row) reduced->ReadRows(row, 1, band.data());
  }
}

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
  const std::size_t pixel_bytes =
      static_cast<std::size_t>(picture.Stride()) * static_cast<std::size_t>(picture.Height());
  const std::size_t alpha_bytes =
      static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
  if (again.Width() != picture.Width() || again.Height() != picture.Height() ||
      std::memcmp(again.Data(), picture.Data(), pixel_bytes) != 0 || again.HasAlpha() != picture.HasAlpha() ||
      (picture.HasAlpha() && std::memcmp(again.Alpha(), picture.Alpha(), alpha_bytes) != 0))
    std::abort();

  // The same bytes as a file in memory.
  const int file = memfd_create("picture", 0);
  if (file < 0) return 0;
  if (write(file, data, size) == static_cast<ssize_t>(size)) {
    try {
      CheckBands("/proc/self/fd/" + std::to_string(file), picture);
    } catch (const PlatformError&) {
    }
  }
  close(file);
  return 0;
}
