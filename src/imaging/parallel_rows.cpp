#include "imaging/parallel_rows.h"

#include <sched.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

std::atomic<int> thread_count{0};

// The cores a CPU quota of quota microseconds per period allows, rounded
// up; 0 for no quota ("max", or a negative quota in the older interface).
int CoresOfQuota(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  return static_cast<int>(std::ceil(quota / period));
}

// The tightest CPU quota set on this process's control group or the groups
// above it, in cores; 0 when none is set. Reads cgroup v2's cpu.max and
// v1's cpu.cfs_quota_us and cpu.cfs_period_us.
int CgroupCoreLimit() {
  int limit = 0;
  const auto take = [&limit](int cores) {
    if (cores > 0 && (limit == 0 || cores < limit)) limit = cores;
  };
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // "0::/path" (v2), or "N:cpu,cpuacct:/path" (v1).
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = controllers.empty();
    const bool v1_cpu = ("," + controllers + ",").find(",cpu,") != std::string::npos;
    if (!v2 && !v1_cpu) continue;
    std::filesystem::path group = std::filesystem::path(v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu") /
                                  std::filesystem::path(line.substr(second + 1)).relative_path();
    for (;; group = group.parent_path()) {
      if (v2) {
        std::ifstream cpu_max(group / "cpu.max");
        std::string quota;
        double period = 0;
        if (cpu_max >> quota >> period && quota != "max") take(CoresOfQuota(std::atof(quota.c_str()), period));
      } else {
        std::ifstream quota_file(group / "cpu.cfs_quota_us");
        std::ifstream period_file(group / "cpu.cfs_period_us");
        double quota = 0, period = 0;
        if (quota_file >> quota && period_file >> period) take(CoresOfQuota(quota, period));
      }
      if (group == group.root_path() || !group.has_relative_path() || group.filename() == "cgroup" ||
          group.filename() == "cpu")
        break;
    }
  }
  return limit;
}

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
    const int cores = UsableCoreCount();
    for (int i = 1; i < cores; ++i) {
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

int UsableCoreCount() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  // The cgroup's files are read once: every band of every filter asks.
  static const int quota = CgroupCoreLimit();
  if (quota > 0) cores = std::min(cores, quota);
  return std::max(1, cores);
}

int FilterThreadCount() {
  const int set = thread_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  return UsableCoreCount();
}

// Negative counts are stored as 0, the default.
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
