// How long a save and a load of a 24-megapixel photo take in each photo
// format, as the window saves (the whole picture encoded at the format's
// default quality) and opens it. The HEIC figures are the ones to read
// beside JPEG's: a HEIC save should take no more than twice a JPEG save.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/photo_picture.h"
#include "formats/picture_files.h"

namespace quorvel::bench {
namespace {

constexpr PictureFormat kFormats[] = {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kWebp,
                                      PictureFormat::kHeif, PictureFormat::kAvif};
constexpr const char* kNames[] = {"jpeg", "png", "webp", "heic", "avif"};

const PixelImage& Photo24() {
  static const PixelImage photo = [] {
    PixelImage picture;
    const PictureSize size = PhotoSize(24);
    MakePhotoPicture(picture, size.width, size.height);
    return picture;
  }();
  return photo;
}

void BM_EncodePhoto(benchmark::State& state) {
  const PictureFormat format = kFormats[state.range(0)];
  state.SetLabel(kNames[state.range(0)]);
  const PixelImage& photo = Photo24();  // made before the timing
  for (auto _ : state) benchmark::DoNotOptimize(EncodePicture(photo, format));
}
BENCHMARK(BM_EncodePhoto)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DecodePhoto(benchmark::State& state) {
  const PictureFormat format = kFormats[state.range(0)];
  state.SetLabel(kNames[state.range(0)]);
  const std::vector<std::uint8_t> file = EncodePicture(Photo24(), format);
  for (auto _ : state) benchmark::DoNotOptimize(DecodePicture(file));
}
BENCHMARK(BM_DecodePhoto)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quorvel::bench
