#include "imaging/parallel_rows.h"

#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

int UsableCoreCount() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  const int quota = CgroupCoreLimit();
  if (quota > 0) cores = std::min(cores, quota);
  return std::max(1, cores);
}

int FilterThreadCount() {
  const int set = thread_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  return UsableCoreCount();
}

void SetFilterThreadCount(int count) { thread_count.store(std::max(0, count), std::memory_order_relaxed); }

}  // namespace quorvel
