/*
 * Times plain passes over picture-sized buffers, as a yardstick for the filters. The constructor
 * allocates and fills the planes, so a pass touches only memory that is already in use. Each pass
 * splits the rows into bands and clears, copies or XORs, depending on whether there are no, one or
 * more planes to read. The benchmark sets the thread count around its loop and resets it
 * afterwards.
 */
#include "bench/streaming_baseline.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <emmintrin.h>

#include "bench/photo_picture.h"
#include "imaging/parallel_rows.h"

namespace quorvel::bench {

StreamingBaseline::StreamingBaseline(std::int32_t width, std::int32_t height, int bytes_read, int bytes_written)
    : width_(width), height_(height) {
  const std::size_t plane = std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // 6 bytes read a pixel make two planes, filled with 1 and 2, so their XOR is 3 throughout.
  for (int i = 0; i < bytes_read / 3; ++i) read_planes_.emplace_back(plane, static_cast<std::uint8_t>(i + 1));
  for (int i = 0; i < bytes_written / 3; ++i) written_planes_.emplace_back(plane, 0);
}

void StreamingBaseline::Run() {
  const std::size_t row_bytes = std::size_t{3} * static_cast<std::size_t>(width_);
  ForEachRowBand(height_, width_, [&](std::int32_t first, std::int32_t end) {
    // Rows lie back to back without padding: at width 3000 a row is 9000 bytes, and a band from
    // row 500 begins at byte 4,500,000. Bands cover separate rows, so they write without locking.
    const std::size_t begin = row_bytes * static_cast<std::size_t>(first);
    const std::size_t count = row_bytes * static_cast<std::size_t>(end - first);
    for (auto& out : written_planes_) {
      std::uint8_t* o = out.data() + begin;
      if (read_planes_.empty()) {
        std::memset(o, 0, count);
      } else if (read_planes_.size() == 1) {
        std::memcpy(o, read_planes_[0].data() + begin, count);
      } else {
        // One pass: every input plane read once, the output written once
        // with streaming stores (as memcpy does for large copies), so the
        // figure is what memory allows.
        const std::uint8_t* a = read_planes_[0].data() + begin;
        const std::uint8_t* b = read_planes_[1].data() + begin;
        std::size_t i = 0;
        // The streaming store faults on an address that is not a multiple of 16, and a band may
        // start anywhere. An address 4 past a multiple takes 12 single bytes first. The inputs may
        // be aligned differently, hence the unaligned loads.
        for (; i < count && reinterpret_cast<std::uintptr_t>(o + i) % 16 != 0; ++i) o[i] = a[i] ^ b[i];
        for (; i + 16 <= count; i += 16) {
          const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
          const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
          _mm_stream_si128(reinterpret_cast<__m128i*>(o + i), _mm_xor_si128(x, y));
        }
        // The up to 15 bytes that do not fill a block.
        for (; i < count; ++i) o[i] = a[i] ^ b[i];
        // Streaming stores are weakly ordered; the fence completes them before the band counts as
        // done.
        _mm_sfence();
      }
    }
  });
}

namespace {

// Arguments: bytes read a pixel, bytes written a pixel, megapixels, threads.
void BM_StreamingBaseline(benchmark::State& state) {
  const PictureSize size = PhotoSize(static_cast<double>(state.range(2)));
  StreamingBaseline baseline(size.width, size.height, static_cast<int>(state.range(0)),
                             static_cast<int>(state.range(1)));
  SetFilterThreadCount(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    baseline.Run();
    benchmark::ClobberMemory();
  }
  SetFilterThreadCount(0);
  state.SetBytesProcessed(state.iterations() * (state.range(0) + state.range(1)) * size.width * size.height);
}

BENCHMARK(BM_StreamingBaseline)
    ->ArgNames({"read", "written", "MP", "threads"})
    ->ArgsProduct({{6}, {3}, {1, 6, 24}, {1, 2}})  // the rendering sequence
    ->ArgsProduct({{3}, {3}, {1, 6, 24}, {1, 2}})  // the eye mask
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace quorvel::bench
