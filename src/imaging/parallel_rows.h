#pragma once
// Splits a picture's rows into bands run on separate threads. Every filter
// that uses it computes each output row from its inputs alone, so the result
// does not depend on the number of threads.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace quorvel {

// The cores this process may use: those its CPU affinity allows (taskset,
// a cluster's CPU set), no more than its control group's CPU quota where
// one is set (a container's --cpus), at least 1.
int UsableCoreCount();

// Threads the filters use; 1 disables threading (tests and benchmarks set it).
int FilterThreadCount();
void SetFilterThreadCount(int count);  // 0 restores the default (UsableCoreCount)

// Calls band(first_row, end_row) for consecutive bands covering
// [0, row_count), in parallel when the picture is large enough to pay. An
// exception thrown by a band (out of memory, say) is rethrown here once
// every band has ended; when several throw, the topmost band's wins.
template <typename Band>
void ForEachRowBand(std::int32_t row_count, std::int64_t pixels_per_row, Band&& band) {
  constexpr std::int64_t kMinPixelsPerThread = 1 << 16;
  std::int64_t threads = std::min<std::int64_t>(FilterThreadCount(), row_count);
  threads = std::min<std::int64_t>(threads, row_count * pixels_per_row / kMinPixelsPerThread);
  if (threads <= 1) {
    if (row_count > 0) band(std::int32_t{0}, row_count);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
  const auto run_band = [&band, &failures](std::int64_t i, std::int32_t first, std::int32_t end) noexcept {
    try {
      band(first, end);
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
    }
  };
  {
    // Joined at the end of this block, also when starting a thread fails.
    std::vector<std::jthread> workers;
    std::int32_t first = 0;
    for (std::int64_t i = 0; i < threads; ++i) {
      const auto end = static_cast<std::int32_t>(row_count * (i + 1) / threads);
      if (i + 1 < threads)
        workers.emplace_back(run_band, i, first, end);
      else
        run_band(i, first, end);
      first = end;
    }
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
