#include "cli/batch_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "cli/commands.h"
#include "cli/progress_line.h"
#include "core/interface_text.h"
#include "core/pixel_image.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"
#include "imaging/parallel_rows.h"

namespace quorvel::cli {

namespace {

std::int64_t FileSize(const std::string& file_name) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file_name, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// Whether an output is already there as a picture that reads to its end,
// for --skip-existing: one cut short (by a power cut, or by another tool)
// or no picture at all is written again.
bool OutputIsWhole(const std::string& output) {
  if (::access(output.c_str(), F_OK) != 0) return false;
  try {
    PixelImage picture;
    LoadPictureFile(picture, output);
    return !picture.Empty() && !picture.Facts().ended_early;
  } catch (const std::exception&) {
    return false;
  }
}

// Memory the system can still give, from /proc/meminfo; 0 when unknown.
std::uint64_t AvailableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (info >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

// What one file in work may need, a rough bound from the largest input:
// kWorkBytesPerFileByte times its size (a photo compressed to about 2 bits
// a pixel decodes to 12 times its size, at 3 bytes a pixel, and a file in
// work holds about four pictures of that size: 12 x 4), and at least
// kLeastWorkBytes (a small file's decoders, networks and buffers).
constexpr std::uint64_t kWorkBytesPerFileByte = 48;
constexpr std::uint64_t kLeastWorkBytes = std::uint64_t{64} << 20;

// Files at once the machine can hold: no more than its cores, nor than its
// free memory divided by what one file may need.
int JobsTheMachineHolds(const std::vector<BatchItem>& plan) {
  const int cores = UsableCoreCount();
  std::int64_t largest = 0;
  for (const BatchItem& item : plan) largest = std::max(largest, FileSize(item.input));
  const std::uint64_t per_file = std::max(kLeastWorkBytes, static_cast<std::uint64_t>(largest) * kWorkBytesPerFileByte);
  const std::uint64_t memory = AvailableMemory();
  if (memory == 0) return cores;
  return static_cast<int>(std::clamp<std::uint64_t>(memory / per_file, 1, static_cast<std::uint64_t>(cores)));
}

// Face finders for workers at once: a search takes about a fifth of a
// 12 MP photo's work, so one finder serves about three workers; two workers
// keep one each (sharing one, each waited for the other's search: a batch
// of twelve on two cores 1.45 to 1.68 s).
std::size_t EyeSearchesFor(int workers) { return static_cast<std::size_t>(std::max(2, (workers + 2) / 3)); }

}  // namespace

int RunBatch(const std::vector<BatchItem>& plan, const RetouchRequest& request) {
  const int most = JobsTheMachineHolds(plan);
  const int jobs = request.jobs <= 0 ? most : std::min(request.jobs, most);
  const int workers =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), std::max<std::size_t>(plan.size(), 1)));
  // Files side by side keep the cores busy; each file's filters then run
  // on one thread, so the threads stay as many as the jobs. The result of a
  // filter does not depend on its thread count.
  if (workers > 1) SetFilterThreadCount(1);

  // The output folder is made once; the folders below it are made by each
  // save, from the output folder's handle, never through a planted link.
  const std::string& output_folder = *request.output_folder;
  std::error_code made;
  std::filesystem::create_directories(output_folder, made);
  if (made) {
    PrintError(Arg(Translate("quorvel-cli", "出力フォルダー '%1' を作れません: %2"),
                   {PrintableFileName(output_folder), SystemErrorText(made.value())}));
    return kExitFailed;
  }
  const std::string output_root = request.follow_links ? std::string() : output_folder;

  ProgressLine progress(static_cast<std::int64_t>(plan.size()), !request.quiet && ::isatty(STDERR_FILENO) == 1);
  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> failed{0};
  std::atomic<std::int64_t> skipped{0};
  std::atomic<std::int64_t> damaged{0};
  // One file's turn: every failure becomes its message, nothing escapes.
  const auto retouch = [&](RetouchSession& session, const BatchItem& item) {
    std::optional<std::string> failure;
    try {
      if (!item.unreadable.empty()) {
        failure = PrintableFileName(item.input) + ": " + item.unreadable;
      } else if (!item.skipped.empty()) {
        ++skipped;
        progress.PrintError(PrintableFileName(item.input) + ": " + item.skipped);
      } else if (request.skip_existing && OutputIsWhole(item.output)) {
        ++skipped;
      } else {
        failure = FailureMessage(item.input, [&] {
          if (request.follow_links) {
            std::error_code ignored;  // a folder that cannot be made fails the save, with its message
            std::filesystem::create_directories(std::filesystem::path(item.output).parent_path(), ignored);
          }
          RetouchOutput output;
          output.file_name = item.output;
          output.quality = request.quality.value_or(0);
          output.drop_location = request.drop_location;
          output.band_rows = request.band_rows;
          output.root = output_root;
          RetouchFileTelling(session, item.input, output, request.settings,
                             [&](const std::string& message) { progress.PrintError(message); });
        });
        if (!failure && session.InputEndedEarly()) {
          ++damaged;
          progress.PrintError(DamagedInputWarning(item.input));
        }
      }
    } catch (const std::exception& error) {
      failure = PrintableFileName(item.input) + ": " + error.what();
    }
    if (failure) {
      ++failed;
      progress.PrintError(*failure);
    }
    progress.FileFinished(FileSize(item.input));
  };
  // Each worker holds one session and its pictures: at most `workers` sets
  // of pictures in memory. The face finders are shared: a search is a small
  // part of a file's work, so a finder for every few workers keeps them
  // searching, and the models are read that many times instead of once a
  // worker.
  const auto eye_searches = std::make_shared<EyeSearchPool>(EyeSearchesFor(workers));
  const auto work = [&] {
    try {
      RetouchSession session(eye_searches);
      for (std::size_t i = next++; i < plan.size(); i = next++) retouch(session, plan[i]);
    } catch (const std::exception& error) {
      progress.PrintError(error.what());  // the files left are taken by the other workers
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int k = 1; k < workers; ++k) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads still take every file
      }
    }
    work();
  }
  progress.Clear();
  const std::int64_t failures = failed.load();
  const std::int64_t left_out = skipped.load();
  const std::int64_t from_damaged = damaged.load();
  if (!request.quiet) {
    // Each file in one count: retouched whole, retouched from a damaged
    // input, skipped, or failed.
    const std::int64_t whole = static_cast<std::int64_t>(plan.size()) - failures - left_out - from_damaged;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", progress.Seconds());
    const std::string summary =
        left_out > 0 ? Arg(Translate("quorvel-cli", "美人化 %1 件、破損 %2 件、スキップ %3 件、失敗 %4 件 (%5 秒)"),
                           {std::to_string(whole), std::to_string(from_damaged), std::to_string(left_out),
                            std::to_string(failures), seconds})
                     : Arg(Translate("quorvel-cli", "美人化 %1 件、破損 %2 件、失敗 %3 件 (%4 秒)"),
                           {std::to_string(whole), std::to_string(from_damaged), std::to_string(failures), seconds});
    std::fputs((summary + '\n').c_str(), stderr);
  }
  if (failures > 0) return kExitFailed;
  return from_damaged > 0 ? kExitDamagedInput : kExitDone;
}

}  // namespace quorvel::cli
