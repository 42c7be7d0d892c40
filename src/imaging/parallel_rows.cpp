/*
 * Keeps one process-wide thread setting, which ForEachRowBand reads at each call.
 */
#include "imaging/parallel_rows.h"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<int> thread_count{0};
}

int FilterThreadCount() {
  const int set = thread_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Negative counts are stored as 0, the default.
void SetFilterThreadCount(int count) { thread_count.store(std::max(0, count), std::memory_order_relaxed); }

}  // namespace quorvel
