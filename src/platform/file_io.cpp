#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "platform/platform_error.h"

namespace quorvel {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (it can report a
  // delayed write error).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates a new temporary file in folder under an unpredictable name,
// exclusively (never opening a file someone else placed there). Like any new
// file it gets 0666 less the umask. Returns the descriptor, or -1.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    name = (folder / (".quorvel-save-" + std::string(suffix))).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Where a save really goes: through a symbolic link to the file it names,
// so that replacing the file keeps the link.
std::string ResolveLink(const std::string& file_name) {
  struct stat link_info {};
  if (::lstat(file_name.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return file_name;
  char resolved[PATH_MAX];
  if (::realpath(file_name.c_str(), resolved) == nullptr) return file_name;
  return resolved;
}

}  // namespace

FileContent ReadWholeFile(const std::string& file_name) {
  FileDescriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw PlatformError(messages::CannotOpenFile(file_name));

  const std::size_t size = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
  if (!data) throw PlatformError(messages::OutOfMemory());
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(file.get(), data.get() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw PlatformError(messages::StreamReadError());
    if (got == 0) break;  // the file shrank while we read it
    done += static_cast<std::size_t>(got);
  }
  return FileContent(std::move(data), done);
}

void WriteFileReplacing(const std::string& file_name, std::span<const std::uint8_t> bytes) {
  const std::string target = ResolveLink(file_name);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // A folder, or a file we may not write (renaming over it would succeed),
  // cannot be saved to.
  if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
    throw PlatformError(messages::CannotCreateFile(file_name));

  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or pipe cannot be replaced; write into it.
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!file.valid()) throw PlatformError(messages::CannotCreateFile(file_name));
    if (!WriteAll(file.get(), bytes) || !file.Close()) throw PlatformError(messages::StreamWriteError());
    return;
  }

  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) folder = ".";
  std::string temp_name;
  FileDescriptor file(CreateTemporaryFile(folder, temp_name));
  if (!file.valid()) throw PlatformError(messages::CannotCreateFile(file_name));

  if (exists) {
    // The replacement keeps the file's owner (where we may) and permissions.
    (void)::fchown(file.get(), existing.st_uid, existing.st_gid);
    (void)::fchmod(file.get(), existing.st_mode & 07777);
  }
  const bool complete = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.Close();
  if (!complete || ::rename(temp_name.c_str(), target.c_str()) != 0) {
    ::unlink(temp_name.c_str());
    throw PlatformError(complete ? messages::CannotCreateFile(file_name) : messages::StreamWriteError());
  }
  // Make the rename itself durable; a failure here loses nothing already
  // written, so it is not reported.
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.valid()) ::fsync(folder_fd.get());
}

}  // namespace quorvel
