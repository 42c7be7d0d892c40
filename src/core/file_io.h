#pragma once
// Reading files without blocking on pipes or devices, and replacing files
// so that a failed or interrupted save leaves nothing behind. Failures are
// PlatformErrors (platform_error.h) of the file and stream kinds.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// A regular file open for reading at any offset. Opening never waits: a
// FIFO, a device, a folder or a missing file is refused with "cannot open
// file". Reads throw PlatformError (stream read error).
class InputFile {
 public:
  explicit InputFile(const std::string& file_name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size when the file was opened.
  std::uint64_t Size() const { return size_; }

  // Reads into bytes from offset on; returns how many bytes were read,
  // fewer than asked only at the end of the file.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // The same into several places in turn, in one system call where it can.
  std::size_t ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces);

 private:
  int fd_;
  std::uint64_t size_;
};

// The new content of a file, written as it comes and made the file's
// content only by Commit: a save either completes or changes nothing.
//
// A regular file (new or existing) is written to a temporary file in its
// folder that has no name until it is complete (or, where the file system
// cannot do that, a hidden named one), then renamed over the target. A
// failed or abandoned save leaves an existing file as it was and nothing
// beside it; the hidden name a killed save may leave is removed by a later
// save into that folder (a process's first there, then every save into a
// folder of up to a hundred names, and into a larger one a save in every
// hundred names it holds, so that no save pays for reading a crowded
// folder whole). The replacement keeps an existing file's owner
// (where it may) and permissions. A folder that takes no new file for lack
// of room, quota or descriptors fails the save.
//
// Where the folder does not let this user create or replace the file (a
// read-only or sticky folder) but the file itself is writable, the complete
// new content is written into the file only at Commit, with its old bytes
// held and written back if that fails. An existing FIFO or device is
// written into, without waiting for a reader.
//
// Symbolic links: with no output_root, a link at the file's name is followed
// to the file it names, even one that does not exist yet, except where the
// kernel's rule for shared folders would not follow it (a link in a sticky,
// world-writable folder owned by neither the folder's owner nor this user).
// With an output_root (a folder file_name begins with), the folders between
// it and the file are made as needed and neither they nor the file may be a
// symbolic link.
//
// The constructor throws PlatformError "cannot create file"; Write and
// Commit throw "stream write error", Commit also "cannot create file" when
// the complete file cannot be put in place.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& file_name, const std::string& output_root = {});
  // Without Commit: removes what was written; an existing file stays as it
  // was.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends bytes.
  void Write(std::span<const std::uint8_t> bytes);
  // Appends several pieces in turn, in one system call where it can.
  void Write(std::span<const std::span<const std::uint8_t>> pieces);
  // Writes bytes over what was written at offset (for a format whose
  // writer goes back to fill in a place). Throws "stream write error" when
  // the target is written into directly (a FIFO or device).
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // Makes what was written the file's content.
  void Commit();

 private:
  enum class Mode {
    kUnnamed,  // O_TMPFILE in the target's folder, linked in by Commit
    kNamed,    // a hidden temporary file, renamed by Commit
    kInPlace,  // an unnamed file elsewhere, copied into the target by Commit
    kDirect,   // the target itself (FIFO, device)
  };

  void OpenFolder(const std::string& output_root);
  void PutInPlace();
  void CopyIntoTarget();

  std::string file_name_;  // as the caller gave it, for messages
  int folder_ = -1;        // the target's folder
  std::string name_;       // the target's name in folder_, links followed
  std::string temp_name_;  // kNamed, or kUnnamed on its way: the temporary name in folder_
  Mode mode_ = Mode::kDirect;
  int fd_ = -1;
  bool target_existed_ = false;
  bool committed_ = false;
  int live_slot_ = -1;  // where the signal handler finds temp_name_
};

// The bytes of a whole file, left uninitialised before reading.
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

// Writes bytes as the new content of file_name through a FileReplacement.
void WriteFileReplacing(const std::string& file_name, std::span<const std::uint8_t> bytes,
                        const std::string& output_root = {});

// Makes a failed write an error the program reports instead of a signal
// that ends it: writing to a pipe whose reader has gone (SIGPIPE) or beyond
// the file-size limit (SIGXFSZ). For the programs' main functions.
void IgnoreWriteSignals();

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the hidden temporary
// files of the saves in progress (on file systems without unnamed files)
// before they end the program as they would have; a signal the program was
// started with ignored or handled is left so. For the programs' main
// functions. (A SIGKILL leaves them to a later save's clean-up.)
void RemoveTemporaryFilesOnSignals();

// For tests: every save goes through a hidden named temporary file, as on
// a file system without unnamed ones (FUSE, NFS, SMB).
void UseNamedTemporaryFilesOnly();

}  // namespace quorvel
