#pragma once
// The batch's one line of progress on a terminal's standard error, redrawn
// in place: files done of the total, files and megabytes per second, the
// time left. Messages printed during the batch go above it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorvel::cli {

class ProgressLine {
 public:
  // shown: whether to draw the line at all (standard error is a terminal
  // and the user did not ask for quiet).
  ProgressLine(std::int64_t total_files, bool shown);

  // A file is finished (done or failed) after reading bytes of input.
  void FileFinished(std::int64_t bytes);
  // Prints "quorvel-cli: <message>" on a line of its own.
  void PrintError(const std::string& message);
  // Clears the line; the terminal is left as before the batch.
  void Clear();

  double Seconds() const;

 private:
  void Draw();  // the caller holds mutex_

  const std::int64_t total_files_;
  const bool shown_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::int64_t files_done_ = 0;
  std::int64_t bytes_done_ = 0;
  std::mutex mutex_;
};

}  // namespace quorvel::cli
