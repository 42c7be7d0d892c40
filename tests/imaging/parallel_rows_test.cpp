// The row bands: an exception thrown by any band, on a worker thread or on
// the calling one, reaches the caller after every band has ended; the cores
// counted are those the process may run on.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "imaging/parallel_rows.h"

namespace quorvel {
namespace {

struct ThrowingBandCase {
  const char* name;
  bool throw_in_first_band;  // run on a worker thread
  bool throw_in_last_band;   // run on the calling thread
};

TEST(ForEachRowBand, ExceptionOfAnyBandReachesTheCallerAfterTheJoin) {
  const ThrowingBandCase cases[] = {
      {"worker", true, false},
      {"caller", false, true},
      {"both", true, true},
  };
  constexpr std::int32_t kRows = 4096;
  constexpr std::int64_t kPixelsPerRow = 1 << 16;  // large enough for every thread
  for (const ThrowingBandCase& c : cases) {
    SetFilterThreadCount(4);
    std::atomic<int> bands{0}, ended{0};
    EXPECT_THROW(ForEachRowBand(kRows, kPixelsPerRow,
                                [&](std::int32_t first, std::int32_t end) {
                                  ++bands;
                                  const bool throws =
                                      (first == 0 && c.throw_in_first_band) || (end == kRows && c.throw_in_last_band);
                                  ++ended;
                                  if (throws) throw std::bad_alloc();
                                }),
                 std::bad_alloc)
        << c.name;
    // Every band ran to its end before the exception left the call.
    EXPECT_EQ(bands.load(), 4) << c.name;
    EXPECT_EQ(ended.load(), 4) << c.name;
  }
  SetFilterThreadCount(0);
}

TEST(ForEachRowBand, TheFirstBandsExceptionWins) {
  SetFilterThreadCount(2);
  try {
    ForEachRowBand(100, 1 << 20,
                   [](std::int32_t first, std::int32_t) { throw std::runtime_error(first == 0 ? "first" : "second"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  SetFilterThreadCount(0);
}

TEST(UsableCoreCount, CountsTheCoresTheAffinityAllows) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int machine = CPU_COUNT(&all);
  for (const int wanted : {1, 2}) {
    if (wanted > machine) continue;
    // Each the first allowed cores, as taskset -c would give them.
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
      if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(UsableCoreCount(), wanted);
    EXPECT_EQ(FilterThreadCount(), wanted);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_LE(UsableCoreCount(), machine);
}

}  // namespace
}  // namespace quorvel
