/*
 * Lends face finders to concurrent searches, making them on demand up to a limit and keeping
 * returned ones for reuse. One mutex guards the free list, the count made and the last problem;
 * the search itself runs outside that lock.
 */
#include "retouch/eye_search_pool.h"

#include <algorithm>
#include <utility>

namespace quorvel {

EyeSearchPool::EyeSearchPool(std::size_t most, std::filesystem::path folder)
    : most_(std::max<std::size_t>(most, 1)), folder_(std::move(folder)) {}

void EyeSearchPool::Prepare() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (made_ > 0) return;
  free_.push_back(std::make_unique<EyeSearch>(folder_));
  ++made_;
  free_.back()->Prepare();
}

std::unique_ptr<EyeSearch> EyeSearchPool::Borrow() {
  std::unique_lock<std::mutex> lock(mutex_);
  // made_ counts the finders lent out as well as the free ones: with most_ at 1, a second caller
  // waits below until the first gives its finder back.
  if (free_.empty() && made_ < most_) {
    ++made_;
    return std::make_unique<EyeSearch>(folder_);
  }
  given_back_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<EyeSearch> search = std::move(free_.back());
  free_.pop_back();
  return search;
}

void EyeSearchPool::GiveBack(std::unique_ptr<EyeSearch> search) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!search->Problem().empty()) problem_ = search->Problem();
    free_.push_back(std::move(search));
  }
  given_back_.notify_one();
}

std::vector<PlacedEye> EyeSearchPool::Search(const std::function<std::vector<PlacedEye>(EyeSearch&)>& find) {
  std::unique_ptr<EyeSearch> search = Borrow();
  std::vector<PlacedEye> eyes;
  try {
    eyes = find(*search);
  } catch (...) {
    // A finder lost here would stay counted in made_, and waiting callers might never get one.
    GiveBack(std::move(search));
    throw;
  }
  GiveBack(std::move(search));
  return eyes;
}

std::string EyeSearchPool::Problem() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return problem_;
}

}  // namespace quorvel
