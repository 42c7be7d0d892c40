// 美肌 on a 24-megapixel group photo (five faces) through the retouch
// session, as the window does it: the load with the smoothing on against
// off (what it adds to a load: its per-face layer), a slider step of 美肌
// (the layer only blended), and the per-face layer alone, in process CPU
// time (all threads).

#include <benchmark/benchmark.h>

#if QUORVEL_BENCH_FACES

#include <filesystem>

#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"
#include "imaging/skin_mask.h"
#include "imaging/skin_smoothing.h"
#include "imaging/working_scale.h"
#include "retouch/retouch_session.h"

namespace quorvel::bench {
namespace {

constexpr double kZoomTo24Megapixels = 5.35;

struct SmoothingInputs {
  std::string file = (std::filesystem::temp_directory_path() / "quorvel_skin_smoothing_bench.bmp").string();
  RetouchSession session;

  SmoothingInputs() {
    SavePictureFile(testing::GroupOfFivePhoto(kZoomTo24Megapixels).picture, file);
    session.Open(file, RetouchSettings{});  // the face models read, the memory in use once
  }
  ~SmoothingInputs() { std::filesystem::remove(file); }
};

SmoothingInputs& Inputs() {
  static SmoothingInputs inputs;
  return inputs;
}

// Opening the photo at 美肌 0 (range 0) or 60.
void BM_OpenWithSmoothing24MP(benchmark::State& state) {
  SmoothingInputs& inputs = Inputs();
  RetouchSettings settings;
  settings.smooth = static_cast<int>(state.range(0));
  for (auto _ : state) inputs.session.Open(inputs.file, settings);
  state.counters["faces"] = static_cast<double>(inputs.session.FoundEyes().size() / 2);
}
BENCHMARK(BM_OpenWithSmoothing24MP)
    ->Arg(0)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A step of the 美肌 slider (60 and 61 by turns), against a step of 美白 at 美肌 0.
void BM_SmoothingSliderStep24MP(benchmark::State& state) {
  SmoothingInputs& inputs = Inputs();
  const bool smoothing = state.range(0) != 0;
  RetouchSettings settings;
  settings.smooth = smoothing ? 60 : 0;
  inputs.session.Apply(settings);
  int step = 0;
  for (auto _ : state) {
    if (smoothing)
      settings.smooth = 60 + (++step & 1);
    else
      settings.whiten = 90 + (++step & 1);
    inputs.session.Apply(settings);
  }
}
BENCHMARK(BM_SmoothingSliderStep24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-face layer alone, from the detail copy the faces are found in.
void BM_SkinSmoothingLayer24MP(benchmark::State& state) {
  const testing::FacePhoto photo = testing::GroupOfFivePhoto(kZoomTo24Megapixels);
  FaceFinder finder{FaceModelFolder()};
  const std::vector<PlacedEye> eyes = FindEyes(finder, photo.picture);
  WorkingScale working;
  working.Prepare(photo.picture, ScaleMode::kAuto);
  SkinMask skin;
  skin.Build(working, photo.picture, eyes);
  const WorkingSize size = DetailSizeFor(photo.picture.Width(), photo.picture.Height());
  PixelImage detail;
  detail.SetSize(size.width, size.height);
  ReduceByArea(detail, photo.picture);
  SkinSmoothing smoothing;
  for (auto _ : state) smoothing.Build(detail, photo.picture.Width(), photo.picture.Height(), eyes, skin);
  state.counters["faces"] = static_cast<double>(eyes.size() / 2);
}
BENCHMARK(BM_SkinSmoothingLayer24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quorvel::bench

#endif
