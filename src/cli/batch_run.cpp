#include "cli/batch_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/retouch_picture.h"
#include "imaging/parallel_rows.h"

namespace quorvel::cli {

namespace {

std::int64_t FileSize(const std::string& file_name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file_name, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

int RunBatch(const std::vector<BatchItem>& plan, const RetouchSettings& settings, int jobs, bool quiet) {
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), std::max<std::size_t>(plan.size(), 1)));
  // Files side by side keep the cores busy; each file's filters then run
  // on one thread, so the threads stay as many as the jobs. The result of a
  // filter does not depend on its thread count.
  if (workers > 1) SetFilterThreadCount(1);

  ProgressLine progress(static_cast<std::int64_t>(plan.size()), !quiet && ::isatty(STDERR_FILENO) == 1);
  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> failed{0};
  // Each worker holds one set of pictures: at most `workers` in memory.
  const auto work = [&] {
    PictureRetoucher retoucher;
    for (std::size_t i = next++; i < plan.size(); i = next++) {
      const BatchItem& item = plan[i];
      std::optional<std::string> failure;
      try {
        failure = FailureMessage([&] {
          std::error_code ignored;  // a folder that cannot be made fails the save, with its message
          std::filesystem::create_directories(std::filesystem::path(item.output).parent_path(), ignored);
          retoucher.Retouch(item.input, item.output, settings);
        });
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (failure) {
        ++failed;
        // A photo decoder's failure names its file already.
        const std::string named = item.input + ": ";
        progress.PrintError(failure->starts_with(named) ? *failure : named + *failure);
      }
      progress.FileFinished(FileSize(item.input));
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int k = 1; k < workers; ++k) threads.emplace_back(work);
    work();
  }
  progress.Clear();
  const std::int64_t failures = failed.load();
  if (!quiet)
    std::fprintf(stderr, "%lld retouched, %lld failed in %.1f s\n",
                 static_cast<long long>(plan.size()) - static_cast<long long>(failures),
                 static_cast<long long>(failures), progress.Seconds());
  return failures > 0 ? 1 : 0;
}

}  // namespace quorvel::cli
