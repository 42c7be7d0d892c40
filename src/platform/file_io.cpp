#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform_error.h"

namespace quorvel {

namespace {

// The kernel's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Pieces handed to one readv/writev call: the kernel takes no more.
constexpr std::size_t kMaxPiecesPerCall = IOV_MAX;

// Moves bytes between a descriptor and several pieces of memory, in calls of
// up to kMaxPiecesPerCall pieces, until every piece is done or a call moves
// nothing (the end of a file). transfer(iov, count, done) does one call,
// done being the bytes moved so far. Returns the bytes moved, or -1 with
// errno set.
template <typename Byte, typename Transfer>
std::int64_t TransferPieces(std::span<const std::span<Byte>> pieces, Transfer transfer) {
  std::array<iovec, kMaxPiecesPerCall> iov;
  std::uint64_t done = 0;
  std::size_t next = 0;  // the first piece not done
  std::size_t skip = 0;  // its bytes already done
  while (next < pieces.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < iov.size(); ++i) {
      const std::size_t start = i == next ? skip : 0;
      if (pieces[i].size() == start) continue;
      iov[count++] = {const_cast<std::uint8_t*>(pieces[i].data()) + start, pieces[i].size() - start};
    }
    if (count == 0) break;
    const ssize_t moved = transfer(iov.data(), static_cast<int>(count), done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return -1;
    if (moved == 0) break;
    done += static_cast<std::uint64_t>(moved);
    std::size_t left = static_cast<std::size_t>(moved);
    while (next < pieces.size() && left >= pieces[next].size() - skip) {
      left -= pieces[next].size() - skip;
      skip = 0;
      ++next;
    }
    skip += left;
  }
  return static_cast<std::int64_t>(done);
}

bool WriteAll(int fd, std::span<const std::span<const std::uint8_t>> pieces) {
  std::uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  const std::int64_t written =
      TransferPieces(pieces, [fd](iovec* iov, int count, std::uint64_t) { return ::writev(fd, iov, count); });
  return written >= 0 && static_cast<std::uint64_t>(written) == total;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> pieces[] = {bytes};
  return WriteAll(fd, pieces);
}

// The folder a file name lies in.
std::filesystem::path FolderOf(const std::string& file_name) {
  std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
  return folder.empty() ? "." : folder;
}

// The file a save really writes: symbolic links followed to the file they
// name, whether or not it exists yet (as a shell redirect does). Nothing for
// a loop of links.
std::optional<std::string> FollowLinks(const std::string& file_name) {
  std::string path = file_name;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof target) return path;
    std::filesystem::path next(std::string(target, static_cast<std::size_t>(length)));
    if (next.is_relative()) next = std::filesystem::path(path).parent_path() / next;
    path = next.string();
  }
  return std::nullopt;
}

// A name for a hidden temporary file in folder that nobody can guess.
std::string TemporaryName(const std::filesystem::path& folder) {
  static thread_local std::random_device random;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
  return (folder / (".quorvel-save-" + std::string(suffix))).string();
}

// Creates a new hidden temporary file in folder, exclusively (never opening
// a file someone else placed there). Like any new file it gets 0666 less the
// umask. Returns the descriptor, or -1.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName(folder);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file open as fd the name `name`.
bool LinkUnnamedFile(int fd, const std::string& name) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc: linking the descriptor itself (needs a capability).
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether a rename over an existing file failed because this user may not
// replace it in its folder (a sticky folder holding another user's file).
bool MayNotReplace(int error) { return error == EPERM || error == EACCES; }

}  // namespace

// ---- InputFile ----

InputFile::InputFile(const std::string& file_name) : fd_(-1), size_(0) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  fd_ = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd_ >= 0) ::close(fd_);
    throw PlatformError(messages::CannotOpenFile(file_name));
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  const std::span<std::uint8_t> pieces[] = {bytes};
  return ReadAt(offset, pieces);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) / 2) return 0;  // beyond any file
  const int fd = fd_;
  const std::int64_t got = TransferPieces(pieces, [fd, offset](iovec* iov, int count, std::uint64_t done) {
    return ::preadv(fd, iov, count, static_cast<off_t>(offset + done));
  });
  if (got < 0) throw PlatformError(messages::StreamReadError());
  return static_cast<std::size_t>(got);
}

// ---- FileReplacement ----

FileReplacement::FileReplacement(const std::string& file_name) : file_name_(file_name) {
  const std::optional<std::string> target = FollowLinks(file_name);
  if (!target) throw PlatformError(messages::CannotCreateFile(file_name));
  target_ = *target;

  struct stat existing {};
  target_existed_ = ::stat(target_.c_str(), &existing) == 0;
  if (target_existed_ && S_ISDIR(existing.st_mode)) throw PlatformError(messages::CannotCreateFile(file_name));
  if (target_existed_ && !S_ISREG(existing.st_mode)) {
    // A FIFO or device cannot be replaced; write into it. A FIFO without a
    // reader refuses at once instead of waiting for one.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw PlatformError(messages::CannotCreateFile(file_name));
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    mode_ = Mode::kDirect;
    return;
  }
  // A file we may not write is not replaced, although its folder would let
  // us rename over it.
  if (target_existed_ && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
    throw PlatformError(messages::CannotCreateFile(file_name));

  const std::filesystem::path folder = FolderOf(target_);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  mode_ = Mode::kUnnamed;
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {  // no unnamed files on this file system
    fd_ = CreateTemporaryFile(folder, temp_name_);
    mode_ = Mode::kNamed;
  }
  if (fd_ < 0) {
    // The folder takes no new file: write an existing file in place.
    if (!target_existed_) throw PlatformError(messages::CannotCreateFile(file_name));
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) throw PlatformError(messages::CannotCreateFile(file_name));
    mode_ = Mode::kDirect;
    return;
  }
  if (target_existed_) {
    // The replacement keeps the file's owner (where we may) and permissions.
    (void)::fchown(fd_, existing.st_uid, existing.st_gid);
    (void)::fchmod(fd_, existing.st_mode & 07777);
  }
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && mode_ == Mode::kNamed) ::unlink(temp_name_.c_str());
}

void FileReplacement::Write(std::span<const std::uint8_t> bytes) {
  if (!WriteAll(fd_, bytes)) throw PlatformError(messages::StreamWriteError());
}

void FileReplacement::Write(std::span<const std::span<const std::uint8_t>> pieces) {
  if (!WriteAll(fd_, pieces)) throw PlatformError(messages::StreamWriteError());
}

void FileReplacement::Commit() {
  if (mode_ == Mode::kDirect) {
    const int fd = std::exchange(fd_, -1);
    // close can report a delayed write error.
    if (::close(fd) != 0) throw PlatformError(messages::StreamWriteError());
    committed_ = true;
    return;
  }
  if (::fsync(fd_) != 0) throw PlatformError(messages::StreamWriteError());
  PutInPlace();
  committed_ = true;
  ::close(std::exchange(fd_, -1));
  // Make the new name durable; a failure here loses nothing already
  // written, so it is not reported.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

// Gives the complete temporary file the target's name.
void FileReplacement::PutInPlace() {
  if (mode_ == Mode::kUnnamed) {
    // A new file simply gets its name; an existing one is replaced by a
    // rename from a name of its own, which exists only between the two calls.
    if (!target_existed_ && LinkUnnamedFile(fd_, target_)) return;
    if (!target_existed_ && errno != EEXIST) throw PlatformError(messages::CannotCreateFile(file_name_));
    for (int attempt = 0; attempt < 100 && temp_name_.empty(); ++attempt) {
      const std::string name = TemporaryName(FolderOf(target_));
      if (LinkUnnamedFile(fd_, name)) {
        temp_name_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temp_name_.empty()) throw PlatformError(messages::CannotCreateFile(file_name_));
  }
  const bool renamed = ::rename(temp_name_.c_str(), target_.c_str()) == 0;
  const int error = errno;
  if (renamed) return;
  ::unlink(temp_name_.c_str());
  if (!MayNotReplace(error)) throw PlatformError(messages::CannotCreateFile(file_name_));
  CopyIntoTarget();
}

// Writes the complete temporary file into the target itself, for a file
// this user may write but not replace.
void FileReplacement::CopyIntoTarget() {
  const int target = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (target < 0) throw PlatformError(messages::CannotCreateFile(file_name_));
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  bool complete = true;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    if (!WriteAll(target, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)))) {
      complete = false;
      break;
    }
    offset += got;
  }
  if (::close(target) != 0 || !complete) throw PlatformError(messages::StreamWriteError());
}

// ---- Whole files ----

FileContent ReadWholeFile(const std::string& file_name) {
  InputFile file(file_name);
  if (file.Size() > SIZE_MAX) throw PlatformError(messages::OutOfMemory());
  const std::size_t size = static_cast<std::size_t>(file.Size());
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
  if (!data) throw PlatformError(messages::OutOfMemory());
  // A file that shrank while we read it gives what it still has.
  const std::size_t got = file.ReadAt(0, std::span<std::uint8_t>(data.get(), size));
  return FileContent(std::move(data), got);
}

void WriteFileReplacing(const std::string& file_name, std::span<const std::uint8_t> bytes) {
  FileReplacement file(file_name);
  file.Write(bytes);
  file.Commit();
}

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace quorvel
