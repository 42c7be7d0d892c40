/*
 * Keeps one status line on the terminal by erasing and rewriting it on standard error. The calls
 * that count or print take mutex_, so threads finishing files at once cannot mix their output or
 * counts; Draw relies on that lock and takes none itself. Clear erases the line without drawing it
 * again, so it belongs after the last file.
 */
#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>

#include "core/interface_text.h"

namespace quorvel::cli {

namespace {
// Back to the first column, then erase to the end of the line, so that a shorter text leaves no
// rest of a longer one.
constexpr const char* kEraseLine = "\r\033[K";
}

ProgressLine::ProgressLine(std::int64_t total_files, bool shown) : total_files_(total_files), shown_(shown) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Draw();
}

double ProgressLine::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::FileFinished(std::int64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++files_done_;
  bytes_done_ += bytes;
  Draw();
}

void ProgressLine::PrintError(const std::string& message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) std::fputs(kEraseLine, stderr);
  std::fprintf(stderr, "quorvel-cli: %s\n", message.c_str());
  Draw();
}

void ProgressLine::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) std::fputs(kEraseLine, stderr);
  std::fflush(stderr);
}

void ProgressLine::Draw() {
  if (!shown_) return;
  std::string line;
  const double seconds = Seconds();
  const std::string done = std::to_string(files_done_);
  const std::string total = std::to_string(total_files_);
  // The time left divides by files_per_second, so it needs a finished file and some elapsed time.
  if (files_done_ == 0 || seconds <= 0) {
    line = Arg(Translate("quorvel-cli", "%1/%2 ファイル"), {done, total});
  } else {
    const double files_per_second = static_cast<double>(files_done_) / seconds;
    const double megabytes_per_second = static_cast<double>(bytes_done_) / 1e6 / seconds;
    // 10 of 40 files in 20 s make 0.5 a second, so the other 30 need 60 s, shown as 1:00; minutes
    // are not turned into hours, 3700 s being 61:40.
    const auto left =
        static_cast<long long>(std::ceil(static_cast<double>(total_files_ - files_done_) / files_per_second));
    char rate[32], bytes[32], time_left[32];
    std::snprintf(rate, sizeof rate, "%.1f", files_per_second);
    std::snprintf(bytes, sizeof bytes, "%.0f", megabytes_per_second);
    std::snprintf(time_left, sizeof time_left, "%lld:%02lld", left / 60, left % 60);
    line = Arg(Translate("quorvel-cli", "%1/%2 ファイル、%3 ファイル/秒、%4 MB/秒、残り %5"),
               {done, total, rate, bytes, time_left});
  }
  std::fprintf(stderr, "%s%s", kEraseLine, line.c_str());
  std::fflush(stderr);
}

}  // namespace quorvel::cli
