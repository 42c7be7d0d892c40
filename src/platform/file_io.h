#pragma once
// Whole-file reading and crash-safe replacing of files, with the platform's
// error messages.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The bytes of a whole file, left uninitialised before reading: a camera
// picture is read in one pass.
class FileContent {
 public:
  FileContent(std::unique_ptr<std::uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
  std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// The whole content of a regular file. Throws PlatformError: cannot open
// (missing, unreadable, not a regular file) or stream read error.
FileContent ReadWholeFile(const std::string& file_name);

// Writes bytes as the new content of file_name. A regular file (new or
// existing) is written to a temporary file in the same folder, flushed to
// disk and renamed over the target, so a failed write leaves an existing
// file as it was and no temporary file behind; an existing file keeps its
// permissions. An existing device or pipe is written directly. Throws
// PlatformError: cannot create file, or stream write error.
void WriteFileReplacing(const std::string& file_name, std::span<const std::uint8_t> bytes);

}  // namespace quorvel
