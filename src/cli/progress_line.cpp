#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>

namespace quorvel::cli {

namespace {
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
  char line[160];
  const double seconds = Seconds();
  if (files_done_ == 0 || seconds <= 0) {
    std::snprintf(line, sizeof line, "%lld/%lld files", static_cast<long long>(files_done_),
                  static_cast<long long>(total_files_));
  } else {
    const double files_per_second = static_cast<double>(files_done_) / seconds;
    const double megabytes_per_second = static_cast<double>(bytes_done_) / 1e6 / seconds;
    const auto left = static_cast<long long>(
        std::ceil(static_cast<double>(total_files_ - files_done_) / files_per_second));
    std::snprintf(line, sizeof line, "%lld/%lld files, %.1f files/s, %.0f MB/s, %lld:%02lld left",
                  static_cast<long long>(files_done_), static_cast<long long>(total_files_), files_per_second,
                  megabytes_per_second, left / 60, left % 60);
  }
  std::fprintf(stderr, "%s%s", kEraseLine, line);
  std::fflush(stderr);
}

}  // namespace quorvel::cli
