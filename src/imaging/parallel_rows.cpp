#include "imaging/parallel_rows.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

std::atomic<int> thread_count{0};

// The process's worker threads, waiting for tasks. Made on first use and
// never destroyed: the threads still wait when the process ends.
class Workers {
 public:
  static Workers& Get() {
    static Workers* const workers = new Workers();
    return *workers;
  }

  void Post(std::function<void()> task) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  std::int64_t Count() const { return count_; }

 private:
  Workers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < cores; ++i) {
      try {
        std::thread([this] { Serve(); }).detach();
        ++count_;
      } catch (const std::system_error&) {
        break;  // fewer workers; the callers do the rest
      }
    }
  }

  void Serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::int64_t count_ = 0;
};

// One RunOnWorkers call, shared with the workers that help it: a worker
// that comes after every index was taken finds nothing left and touches
// nothing but this.
struct SharedCall {
  const std::function<void(std::int64_t)>* work;
  std::int64_t count;
  std::atomic<std::int64_t> next{0};
  std::int64_t finished = 0;
  std::mutex mutex;
  std::condition_variable all_finished;

  void TakeIndices() {
    for (std::int64_t i = next++; i < count; i = next++) {
      (*work)(i);
      const std::lock_guard<std::mutex> lock(mutex);
      if (++finished == count) all_finished.notify_all();
    }
  }
};

}  // namespace

int FilterThreadCount() {
  const int set = thread_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void SetFilterThreadCount(int count) { thread_count.store(std::max(0, count), std::memory_order_relaxed); }

void RunOnWorkers(std::int64_t count, const std::function<void(std::int64_t)>& work) {
  if (count <= 0) return;
  const auto call = std::make_shared<SharedCall>();
  call->work = &work;
  call->count = count;
  if (count > 1) {
    Workers& workers = Workers::Get();
    const std::int64_t helpers = std::min(count - 1, workers.Count());
    for (std::int64_t k = 0; k < helpers; ++k) workers.Post([call] { call->TakeIndices(); });
  }
  call->TakeIndices();
  std::unique_lock<std::mutex> lock(call->mutex);
  call->all_finished.wait(lock, [&] { return call->finished == count; });
}

struct BackgroundWork::State {
  std::function<void()> work;
  std::atomic<bool> taken{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;

  // Runs the work unless someone else took it; true when this call ran it.
  bool Run() {
    if (taken.exchange(true)) return false;
    std::exception_ptr thrown;
    try {
      work();
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      failure = thrown;
      done = true;
    }
    ended.notify_all();
    return true;
  }
};

BackgroundWork::BackgroundWork(std::function<void()> work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
  Workers& workers = Workers::Get();
  if (workers.Count() > 0) workers.Post([state = state_] { state->Run(); });
}

BackgroundWork::~BackgroundWork() {
  try {
    Wait();
  } catch (...) {
    // Its failure was the waiter's to hear; a destructor can only drop it.
  }
}

void BackgroundWork::Wait() {
  state_->Run();
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock, [&] { return state_->done; });
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

}  // namespace quorvel
