#pragma once
// Splits a picture's rows into bands run on separate threads. Every filter
// that uses it computes each output row from its inputs alone, so the result
// does not depend on the number of threads.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// The cores this process may use: those its CPU affinity allows (taskset,
// a cluster's CPU set), no more than its control group's CPU quota where
// one is set (a container's --cpus), at least 1.
int UsableCoreCount();

// Threads the filters use; 1 disables threading (tests and benchmarks set it).
int FilterThreadCount();
void SetFilterThreadCount(int count);  // 0 restores the default (UsableCoreCount)

// Runs work(i) for every i in [0, count) on the process's worker threads
// and the calling thread, and returns once all have ended. The workers are
// started once, on first use, and kept for the process's life: no thread is
// made for a picture. The calling thread takes every index no worker has
// taken yet, so a call never waits for workers busy elsewhere and may be
// made from a worker itself. work must not throw.
void RunOnWorkers(std::int64_t count, const std::function<void(std::int64_t)>& work);

// Work handed to a worker while the caller goes on with something else.
// Wait (or the destructor) runs it on the calling thread when no worker has
// started it yet, so it never waits on a busy pool.
class BackgroundWork {
 public:
  explicit BackgroundWork(std::function<void()> work);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Returns once the work has ended; rethrows what it threw.
  void Wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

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
  RunOnWorkers(threads, [&](std::int64_t i) {
    try {
      band(static_cast<std::int32_t>(row_count * i / threads),
           static_cast<std::int32_t>(row_count * (i + 1) / threads));
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
