// The face finders a batch's sessions share: no more made than allowed,
// each running one search at a time, and why they cannot search told.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "retouch/eye_search_pool.h"

namespace quorvel {
namespace {

TEST(EyeSearchPool, SearchesShareAtMostTheFindersAllowedAndTellWhyTheyCannotSearch) {
  // Models that cannot be read: every search finds nothing, quickly.
  EyeSearchPool pool(2, "/nonexistent/quorvel-models");
  std::mutex mutex;
  std::set<const EyeSearch*> finders;
  std::atomic<int> at_once{0}, most_at_once{0};
  std::vector<std::thread> jobs;
  for (int job = 0; job < 6; ++job)
    jobs.emplace_back([&] {
      const std::vector<PlacedEye> eyes = pool.Search([&](EyeSearch& search) {
        const int now = ++at_once;
        int most = most_at_once.load();
        while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
        }
        {
          const std::lock_guard<std::mutex> lock(mutex);
          finders.insert(&search);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<PlacedEye> found = search.Find(PixelImage());
        --at_once;
        return found;
      });
      EXPECT_TRUE(eyes.empty());
    });
  for (std::thread& job : jobs) job.join();
  EXPECT_LE(finders.size(), 2u);
  EXPECT_LE(most_at_once.load(), 2);
  EXPECT_NE(pool.Problem().find("quorvel-models"), std::string::npos) << pool.Problem();
}

}  // namespace
}  // namespace quorvel
