// The eye mask and each of its filters on photo-like pictures of 1, 6 and
// 24 megapixels, on one and two threads. Compare with
// BM_StreamingBaseline/read:3/written:3 of the same run: reading the
// picture's 3 bytes a pixel and writing the mask's 3.

#include <benchmark/benchmark.h>

#include <map>

#include "bench/photo_picture.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#if QUORVEL_BENCH_MASK_LITERAL
#include "reference_mask.h"
#endif

namespace quorvel::bench {
namespace {

constexpr float kStartThreshold = 80;  // the pupil slider's start position

// The photo of the given size and the mask after each stage, made once.
struct MaskStages {
  PixelImage photo, marked, kept, spread;
};

const MaskStages& StagesFor(int megapixels) {
  static std::map<int, MaskStages> cache;
  auto [it, added] = cache.try_emplace(megapixels);
  MaskStages& s = it->second;
  if (added) {
    const PictureSize size = PhotoSize(megapixels);
    MakePhotoPicture(s.photo, size.width, size.height);
    s.marked.SetSize(size.width, size.height);
    MarkNearColor(s.marked, ChannelColor{}, kStartThreshold, s.photo);
    s.kept.CopyFrom(s.marked);
    KeepSmallSpots(s.kept, 15);
    s.spread.CopyFrom(s.kept);
    SpreadSpots(s.spread, 3);
  }
  return s;
}

// Runs body once an iteration with the thread count of the second argument;
// prepare runs untimed before each.
template <typename Prepare, typename Body>
void RunMaskStage(benchmark::State& state, Prepare&& prepare, Body&& body) {
  const MaskStages& stages = StagesFor(static_cast<int>(state.range(0)));
  SetFilterThreadCount(static_cast<int>(state.range(1)));
  PixelImage mask;
  mask.CopyFrom(stages.photo);
  for (auto _ : state) {
    state.PauseTiming();
    prepare(mask, stages);
    state.ResumeTiming();
    body(mask, stages);
    benchmark::ClobberMemory();
  }
  SetFilterThreadCount(0);
  state.SetBytesProcessed(state.iterations() * std::int64_t{6} * stages.photo.Width() * stages.photo.Height());
}

void NoPreparation(PixelImage&, const MaskStages&) {}

void BM_BuildEyeMask(benchmark::State& state) {
  RunMaskStage(state, NoPreparation,
               [](PixelImage& mask, const MaskStages& s) { BuildEyeMask(mask, s.photo, kStartThreshold); });
}

void BM_MarkNearColor(benchmark::State& state) {
  RunMaskStage(state, NoPreparation, [](PixelImage& mask, const MaskStages& s) {
    MarkNearColor(mask, ChannelColor{}, kStartThreshold, s.photo);
  });
}

void BM_KeepSmallSpots(benchmark::State& state) {
  RunMaskStage(
      state, [](PixelImage& mask, const MaskStages& s) { mask.CopyFrom(s.marked); },
      [](PixelImage& mask, const MaskStages&) { KeepSmallSpots(mask, 15); });
}

void BM_SpreadSpots(benchmark::State& state) {
  RunMaskStage(
      state, [](PixelImage& mask, const MaskStages& s) { mask.CopyFrom(s.kept); },
      [](PixelImage& mask, const MaskStages&) { SpreadSpots(mask, 3); });
}

void BM_FillGray(benchmark::State& state) {
  RunMaskStage(state, NoPreparation, [](PixelImage& mask, const MaskStages&) { FillGray(mask, 255); });
}

#if QUORVEL_BENCH_MASK_LITERAL
// The per-pixel form the filters are checked against, for scale.
void BM_LiteralBuildEyeMask(benchmark::State& state) {
  RunMaskStage(state, NoPreparation, [](PixelImage& mask, const MaskStages& s) {
    reference::LiteralBuildEyeMask(mask, s.photo, kStartThreshold);
  });
}
#endif

void MaskSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"MP", "threads"});
  for (const int megapixels : {1, 6, 24})
    for (const int threads : {1, 2}) b->Args({megapixels, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_BuildEyeMask)->Apply(MaskSizes);
BENCHMARK(BM_MarkNearColor)->Apply(MaskSizes);
BENCHMARK(BM_KeepSmallSpots)->Apply(MaskSizes);
BENCHMARK(BM_SpreadSpots)->Apply(MaskSizes);
BENCHMARK(BM_FillGray)->Apply(MaskSizes);
#if QUORVEL_BENCH_MASK_LITERAL
BENCHMARK(BM_LiteralBuildEyeMask)
    ->ArgNames({"MP", "threads"})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

}  // namespace
}  // namespace quorvel::bench
