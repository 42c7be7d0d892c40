// The face finder's cost per load on a 24-megapixel group photo (four
// faces), in process CPU time (all threads), once warm and with fresh
// networks (loading them included); and the eye
// regions the pupil slider rebuilds, beside the dark-spot mask at the
// working scale it replaces; the faces' skin mask each load builds, and a
// slider step at 24 MP whitening the skin only beside the whole picture.

#include <benchmark/benchmark.h>

#include <string>

#if QUORVEL_BENCH_FACES

#include "face_pictures.h"
#include "faces/face_finder.h"
#include "formats/picture_files.h"
#include "imaging/eye_regions.h"
#include "imaging/parallel_rows.h"
#include "imaging/render_result.h"
#include "imaging/skin_mask.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"

namespace quorvel::bench {
namespace {

constexpr double kZoomTo24Megapixels = 5.35;

struct GroupInputs {
  testing::FacePhoto photo = testing::GroupPhoto(kZoomTo24Megapixels);
  WorkingScale working;
  FaceFinder finder{FaceModelFolder()};
  std::vector<PlacedEye> eyes;
  PixelImage mask;
  PixelImage result;
  SkinMask skin;

  GroupInputs() {
    working.Prepare(photo.picture, ScaleMode::kAuto);
    eyes = FindEyes(finder, photo.picture);  // also the network's first run
    mask.SetSize(photo.picture.Width(), photo.picture.Height());
    skin.Build(working, photo.picture, eyes);
  }
};

GroupInputs& Inputs() {
  static GroupInputs inputs;
  return inputs;
}

void BM_FindEyes24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  for (auto _ : state) benchmark::DoNotOptimize(FindEyes(inputs.finder, inputs.photo.picture));
  state.counters["eyes"] = static_cast<double>(inputs.eyes.size());
}
BENCHMARK(BM_FindEyes24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The finder's first run in a process (the window's first load) sets up
// the networks' layers: a fresh finder each time.
void BM_FirstFindEyes24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  for (auto _ : state) {
    FaceFinder fresh(FaceModelFolder());
    benchmark::DoNotOptimize(FindEyes(fresh, inputs.photo.picture));
  }
}
BENCHMARK(BM_FirstFindEyes24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A 12-megapixel group photo of five faces and the 512-pixel sample
// portrait, each found from the picture (the detail copy made here too) and
// from the detail copy the command line makes while it decodes.
struct FindingInputs {
  testing::FacePhoto photo;
  PixelImage detail;
  FaceFinder& finder = Inputs().finder;

  explicit FindingInputs(testing::FacePhoto taken) : photo(std::move(taken)) {
    const WorkingSize size = DetailSizeFor(photo.picture.Width(), photo.picture.Height());
    detail.SetSizeForOverwrite(size.width, size.height);
    ReduceByArea(detail, photo.picture);
  }
};

FindingInputs& GroupOfFive() {
  static FindingInputs inputs(testing::GroupOfFivePhoto(3.8));  // 4560 x 2660
  return inputs;
}

FindingInputs& Portrait() {
  static FindingInputs inputs([] {
    testing::FacePhoto photo;
    photo.name = "portrait";
    LoadPictureFile(photo.picture, testing::SamplePortraitPath());
    photo.picture.ConvertTo24Bits();
    return photo;
  }());
  return inputs;
}

// A crowd (18 faces, eyes 10 to 15 pixels apart) and a landscape without
// people: the passes a picture without sure faces costs.
testing::FacePhoto LabelledPhoto(const std::string& name) {
  for (testing::FacePhoto& photo : testing::LabelledPhotos())
    if (photo.name == name) return std::move(photo);
  return testing::FacePhoto{};
}

FindingInputs& Crowd() {
  static FindingInputs inputs(LabelledPhoto("crowd"));
  return inputs;
}

// Two portraits side by side: one face large enough for a portrait, the
// second looked for in the squares at the picture's ends.
FindingInputs& Pair() {
  static FindingInputs inputs(LabelledPhoto("pair"));
  return inputs;
}

FindingInputs& Landscape() {
  static FindingInputs inputs([] {
    testing::FacePhoto photo;
    for (testing::PlainPicture& plain : testing::PhotosWithoutPeople())
      if (plain.name == "640px-IceBlockNearJoekullsarlon.jpg") photo.picture = std::move(plain.picture);
    return photo;
  }());
  return inputs;
}

void FindEyesBench(benchmark::State& state, FindingInputs& inputs) {
  std::size_t eyes = 0;
  for (auto _ : state) eyes = FindEyes(inputs.finder, inputs.photo.picture).size();
  state.counters["eyes"] = static_cast<double>(eyes);
}

void FindEyesInDetailBench(benchmark::State& state, FindingInputs& inputs) {
  std::size_t eyes = 0;
  for (auto _ : state)
    eyes = FindEyesInDetail(inputs.finder, inputs.detail, inputs.photo.picture.Width(), inputs.photo.picture.Height())
               .size();
  state.counters["eyes"] = static_cast<double>(eyes);
}

void BM_FindEyesGroupOfFive12MP(benchmark::State& state) { FindEyesBench(state, GroupOfFive()); }
BENCHMARK(BM_FindEyesGroupOfFive12MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_FindEyesInDetailGroupOfFive12MP(benchmark::State& state) { FindEyesInDetailBench(state, GroupOfFive()); }
BENCHMARK(BM_FindEyesInDetailGroupOfFive12MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_FindEyesPortrait(benchmark::State& state) { FindEyesBench(state, Portrait()); }
BENCHMARK(BM_FindEyesPortrait)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_FindEyesPair(benchmark::State& state) { FindEyesBench(state, Pair()); }
BENCHMARK(BM_FindEyesPair)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// The overview the whole-picture passes look at, from the 12 MP group's
// detail copy (2048 pixels across: every pixel read).
void BM_MakeOverviewGroupOfFive12MP(benchmark::State& state) {
  FindingInputs& inputs = GroupOfFive();
  PixelImage overview;
  for (auto _ : state) MakeOverview(overview, inputs.detail);
}
BENCHMARK(BM_MakeOverviewGroupOfFive12MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_FindEyesCrowd(benchmark::State& state) { FindEyesBench(state, Crowd()); }
BENCHMARK(BM_FindEyesCrowd)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
void BM_FindEyesLandscape(benchmark::State& state) { FindEyesBench(state, Landscape()); }
BENCHMARK(BM_FindEyesLandscape)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The pupil slider's mask, threads: 1 and all.
void BM_EyeRegionMask24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  SetFilterThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) BuildEyeRegionMask(inputs.mask, inputs.eyes, kPupilSlider.start);
  SetFilterThreadCount(0);
}
BENCHMARK(BM_EyeRegionMask24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DarkSpotMaskAtScale24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  SetFilterThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state)
    BuildEyeMaskAtScale(inputs.mask, inputs.photo.picture, inputs.working, DarknessThreshold(kPupilSlider.start));
  SetFilterThreadCount(0);
}
BENCHMARK(BM_DarkSpotMaskAtScale24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The skin mask of the four faces, once per load, in process CPU time.
void BM_SkinMask24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  SkinMask skin;
  for (auto _ : state) skin.Build(inputs.working, inputs.photo.picture, inputs.eyes);
  state.counters["faces"] = static_cast<double>(inputs.eyes.size() / 2);
}
BENCHMARK(BM_SkinMask24MP)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A slider step at 美白 40 with the eye regions: whitening the skin only
// (range 1) or the whole picture (0).
void BM_SliderStep24MP(benchmark::State& state) {
  GroupInputs& inputs = Inputs();
  BuildMaskForEyes(inputs.mask, inputs.photo.picture, inputs.working, inputs.eyes, kPupilSlider.start);
  const RenderParameters parameters = ParametersFromSliders(0, 40, kContrastSlider.start);
  const SkinMask* skin = state.range(0) != 0 ? &inputs.skin : nullptr;
  for (auto _ : state)
    RenderResultAtScale(inputs.result, inputs.photo.picture, inputs.mask, inputs.working, parameters, skin);
}
BENCHMARK(BM_SliderStep24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel::bench

#endif
