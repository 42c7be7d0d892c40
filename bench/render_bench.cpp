// The rendering filters and the whole rendering sequence on photo-like
// pictures of 1, 6 and 24 megapixels, on one and two threads. Compare with
// BM_StreamingBaseline/read:6/written:3 of the same run.

#include <benchmark/benchmark.h>

#include <map>

#include "bench/photo_picture.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/parallel_rows.h"
#include "imaging/render_result.h"
#include "imaging/roviv_bitmap.h"
#if QUORVEL_BENCH_LITERAL
#include "reference_render.h"
#endif

namespace quorvel::bench {
namespace {

// A slider drag in progress: darker edges, some whitening, harder contrast.
const RenderParameters kDragged = ParametersFromSliders(-150, 60, 30);

struct RenderInputs {
  PixelImage photo, eye_mask, whole_mask;
};

// Builds the inputs at the first request for a size and keeps them until the process ends. Map
// entries do not move when another size is added, so references handed out earlier stay valid.
const RenderInputs& InputsFor(int megapixels) {
  static std::map<int, RenderInputs> cache;
  auto [it, added] = cache.try_emplace(megapixels);
  RenderInputs& inputs = it->second;
  if (added) {
    const PictureSize size = PhotoSize(megapixels);
    MakePhotoPicture(inputs.photo, size.width, size.height);
    // The copy gives the mask the photo's dimensions before the filter is run on it; the same
    // holds for whole_mask below.
    inputs.eye_mask.CopyFrom(inputs.photo);
    BuildEyeMask(inputs.eye_mask, inputs.photo, DarknessThreshold(kPupilSlider.start));
    inputs.whole_mask.CopyFrom(inputs.photo);
    FillGray(inputs.whole_mask, 255);
  }
  return inputs;
}

// Arguments: megapixels, threads.
template <typename Body>
void RunRenderStage(benchmark::State& state, Body&& body) {
  // Fetched ahead of the loop, so making the photo and masks is not timed, and ahead of the thread
  // setting, so the row's thread count does not slow it.
  const RenderInputs& inputs = InputsFor(static_cast<int>(state.range(0)));
  SetFilterThreadCount(static_cast<int>(state.range(1)));
  PixelImage result;
  // Copied once, not for each iteration. ApplyGamma and ApplySigmoid get no other picture, so from
  // the second iteration on they work on their own last output: their rows measure cost, not a
  // meaningful image.
  result.CopyFrom(inputs.photo);
  for (auto _ : state) {
    body(result, inputs);
    // Makes the compiler assume the result is read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  // The count outlives this benchmark; 0 puts back the default for whichever runs next.
  SetFilterThreadCount(0);
  // Three bytes each for photo, mask and result: 216 million an iteration at 24 megapixels.
  // ApplyGamma and ApplySigmoid are credited with the same 9 though they are handed neither photo
  // nor mask, so their rates compare pixels, not memory traffic.
  state.SetBytesProcessed(state.iterations() * std::int64_t{9} * inputs.photo.Width() * inputs.photo.Height());
}

void BM_RenderResult(benchmark::State& state) {
  RunRenderStage(
      state, [](PixelImage& result, const RenderInputs& in) { RenderResult(result, in.photo, in.eye_mask, kDragged); });
}

// Same sequence with a mask of 255 everywhere; the gap to BM_RenderResult shows how far the time
// depends on the mask's content.
void BM_RenderResultWholeMask(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs& in) {
    RenderResult(result, in.photo, in.whole_mask, kDragged);
  });
}

void BM_ShadeEdges(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs& in) {
    ShadeEdges(result, kDragged.edge_strength, in.photo, in.eye_mask);
  });
}

void BM_ShadeEdgesWholeMask(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs& in) {
    ShadeEdges(result, kDragged.edge_strength, in.photo, in.whole_mask);
  });
}

void BM_ApplyGamma(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs&) { ApplyGamma(result, kDragged.gamma_exponent); });
}

void BM_ApplySigmoid(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs&) { ApplySigmoid(result, kDragged.curve_width); });
}

#if QUORVEL_BENCH_LITERAL
// The per-channel form the filters are checked against, for scale.
void BM_LiteralRenderResult(benchmark::State& state) {
  RunRenderStage(state, [](PixelImage& result, const RenderInputs& in) {
    reference::LiteralRenderResult(result, in.photo, in.eye_mask, kDragged);
  });
}
#endif

// Six rows a name, three sizes by two thread counts. Real time is reported because the calling
// thread's CPU time would leave out work done on other threads.
#define QUORVEL_RENDER_BENCHMARK(name)    \
  BENCHMARK(name)                         \
      ->ArgNames({"MP", "threads"})       \
      ->ArgsProduct({{1, 6, 24}, {1, 2}}) \
      ->Unit(benchmark::kMillisecond)     \
      ->UseRealTime()

QUORVEL_RENDER_BENCHMARK(BM_RenderResult);
QUORVEL_RENDER_BENCHMARK(BM_RenderResultWholeMask);
QUORVEL_RENDER_BENCHMARK(BM_ShadeEdges);
QUORVEL_RENDER_BENCHMARK(BM_ShadeEdgesWholeMask);
QUORVEL_RENDER_BENCHMARK(BM_ApplyGamma);
QUORVEL_RENDER_BENCHMARK(BM_ApplySigmoid);
#if QUORVEL_BENCH_LITERAL
// One fixed iteration keeps the library from repeating this until its minimum time is reached.
BENCHMARK(BM_LiteralRenderResult)
    ->ArgNames({"MP", "threads"})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

}  // namespace
}  // namespace quorvel::bench
