// The working-scale rendering and mask against the native ones, on
// photo-like pictures of 6 and 24 megapixels: compare BM_RenderResultAtScale
// with BM_RenderResult and BM_BuildEyeMaskAtScale with BM_BuildEyeMask.

#include <benchmark/benchmark.h>

#include <map>

#include "bench/photo_picture.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"

namespace quorvel::bench {
namespace {

// Has to match the slider values in render_bench.cpp, or the comparison with BM_RenderResult means
// nothing.
const RenderParameters kDragged = ParametersFromSliders(-150, 60, 30);
const float kStartThreshold = DarknessThreshold(kPupilSlider.start);

struct ScaledInputs {
  PixelImage photo, eye_mask, whole_mask;
  WorkingScale working;
};

// Made once for each size and then shared by the benchmarks below, so a body must leave these
// inputs as it found them.
ScaledInputs& ScaledInputsFor(int megapixels) {
  static std::map<int, ScaledInputs> cache;
  auto [it, added] = cache.try_emplace(megapixels);
  ScaledInputs& inputs = it->second;
  if (added) {
    const PictureSize size = PhotoSize(megapixels);
    MakePhotoPicture(inputs.photo, size.width, size.height);
    // Must precede BuildEyeMaskAtScale, which is handed this prepared scale.
    inputs.working.Prepare(inputs.photo, ScaleMode::kAuto);
    inputs.eye_mask.CopyFrom(inputs.photo);
    BuildEyeMaskAtScale(inputs.eye_mask, inputs.photo, inputs.working, kStartThreshold);
    inputs.whole_mask.CopyFrom(inputs.photo);
    FillGray(inputs.whole_mask, 255);
  }
  return inputs;
}

// Arguments: megapixels, threads.
template <typename Body>
void RunScaledStage(benchmark::State& state, Body&& body) {
  // The first call for a size also makes the photo, the reduction and both masks, so it stays
  // outside the timed loop. No byte count is reported here: compare these rows by time.
  ScaledInputs& inputs = ScaledInputsFor(static_cast<int>(state.range(0)));
  SetFilterThreadCount(static_cast<int>(state.range(1)));
  PixelImage out;
  out.CopyFrom(inputs.photo);
  for (auto _ : state) {
    body(out, inputs);
    benchmark::ClobberMemory();
  }
  // Puts the shared setting back to the default for later benchmarks.
  SetFilterThreadCount(0);
}

void BM_RenderResultAtScale(benchmark::State& state) {
  RunScaledStage(state, [](PixelImage& result, ScaledInputs& in) {
    RenderResultAtScale(result, in.photo, in.eye_mask, in.working, kDragged);
  });
}

// The mask is 255 everywhere, the counterpart of BM_RenderResultWholeMask.
void BM_RenderResultAtScaleWholeMask(benchmark::State& state) {
  RunScaledStage(state, [](PixelImage& result, ScaledInputs& in) {
    RenderResultAtScale(result, in.photo, in.whole_mask, in.working, kDragged);
  });
}

void BM_BuildEyeMaskAtScale(benchmark::State& state) {
  RunScaledStage(state, [](PixelImage& mask, ScaledInputs& in) {
    BuildEyeMaskAtScale(mask, in.photo, in.working, kStartThreshold);
  });
}

// The reduction made once per load.
void BM_PrepareWorkingScale(benchmark::State& state) {
  // A new object in each iteration, so its set-up and release are timed too and the shared
  // in.working stays untouched. The output picture goes unused.
  RunScaledStage(state, [](PixelImage&, ScaledInputs& in) {
    WorkingScale working;
    working.Prepare(in.photo, ScaleMode::kAuto);
    // Handing over the pointer, with the ClobberMemory that follows, makes the compiler treat the
    // reduced pixels as read, so the work is kept.
    benchmark::DoNotOptimize(working.Picture().Data());
  });
}

// Four rows a name: 6 and 24 megapixels, each on one and two threads, in wall-clock time so that
// work on other threads is counted.
#define QUORVEL_SCALE_BENCHMARK(name)  \
  BENCHMARK(name)                      \
      ->ArgNames({"MP", "threads"})    \
      ->ArgsProduct({{6, 24}, {1, 2}}) \
      ->Unit(benchmark::kMillisecond)  \
      ->UseRealTime()

QUORVEL_SCALE_BENCHMARK(BM_RenderResultAtScale);
QUORVEL_SCALE_BENCHMARK(BM_RenderResultAtScaleWholeMask);
QUORVEL_SCALE_BENCHMARK(BM_BuildEyeMaskAtScale);
QUORVEL_SCALE_BENCHMARK(BM_PrepareWorkingScale);

}  // namespace
}  // namespace quorvel::bench
