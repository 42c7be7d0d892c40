#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "core/platform_error.h"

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
  errno = 0;  // a short write says no reason of its own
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

// The reason for the last failed system call, for a message's detail.
std::string LastError() { return SystemErrorText(errno); }

// A write that did not go through: with the system's reason (no space, the
// quota, a file too large, a reader gone), or none when it wrote nothing
// without one.
[[noreturn]] void WriteFailed() {
  throw PlatformError(ErrorKind::kStreamWriteError, errno != 0 ? LastError() : std::string());
}

[[noreturn]] void CannotCreate(const std::string& file_name, const std::string& detail = {}) {
  throw PlatformError::AboutFile(ErrorKind::kCannotCreateFile, file_name, detail);
}

// What a killed save may leave in a folder: ".quorvel-save-PID-RANDOM".
constexpr std::string_view kTemporaryPrefix = ".quorvel-save-";

// A name for a hidden temporary file that nobody can guess and that tells
// which process made it.
std::string TemporaryName() {
  static thread_local std::random_device random;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "%ld-%08x%08x", static_cast<long>(::getpid()), random(), random());
  return std::string(kTemporaryPrefix) + suffix;
}

// Removes the hidden temporary files of this user's processes that have
// died (killed between naming the temporary file and the rename) from a
// folder. Returns the number of names the folder holds.
std::uint64_t RemoveStaleTemporaryFiles(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return 0;
  }
  std::uint64_t names = 0;
  while (const dirent* entry = ::readdir(entries)) {
    ++names;
    const std::string_view name(entry->d_name);
    if (!name.starts_with(kTemporaryPrefix)) continue;
    const std::string_view rest = name.substr(kTemporaryPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc{} || end == rest.data() + rest.size() || *end != '-' || pid <= 0) continue;
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat file {};
    if (::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
        file.st_uid == ::geteuid())
      ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
  return names;
}

// Names of a folder a save may pay to read: a search is due once the saves
// since the last one make up for the names it read.
constexpr std::uint64_t kNamesReadPerSave = 100;

// RemoveStaleTemporaryFiles for a save into folder, when it is due: on this
// process's first save into the folder, and then once the saves since the
// last search times kNamesReadPerSave reach the names it held (every save
// into a folder of up to that many names). Each save so pays a share of the
// search that does not grow with the folder (searching on every save made a
// batch into a folder of 20 000 files ten times slower than into an empty
// one), and what a killed save left is still gone soon after.
void RemoveStaleTemporaryFilesWhenDue(int folder) {
  struct Searched {
    std::uint64_t names = 0;        // the folder held at its last search
    std::uint64_t saves_since = 0;  // into it since then
  };
  // A folder is known by its device and inode, and by its birth time where
  // the file system keeps one: a folder removed and made again often gets
  // the same inode.
  using FolderKey = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>;
  static std::mutex mutex;
  static std::map<FolderKey, Searched> searched;
  struct statx info {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0) return;
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  const FolderKey key{info.stx_dev_major, info.stx_dev_minor, info.stx_ino, born ? info.stx_btime.tv_sec : 0,
                      born ? info.stx_btime.tv_nsec : 0};
  {
    const std::lock_guard lock(mutex);
    const auto [it, first] = searched.try_emplace(key);
    if (!first && ++it->second.saves_since * kNamesReadPerSave < it->second.names) return;
    it->second.saves_since = 0;  // the other threads' saves wait for the next turn
  }
  const std::uint64_t names = RemoveStaleTemporaryFiles(folder);
  const std::lock_guard lock(mutex);
  searched[key].names = names;
}

// The named temporary files of saves in progress, for the signal handler
// to remove: a slot holds the folder's descriptor (-1: free, -2: being
// filled) and the name while a save has one. Fixed storage, as a handler
// may only read memory.
struct LiveTemporary {
  std::atomic<int> folder{-1};
  char name[64] = {};
};
LiveTemporary live_temporaries[64];

std::atomic<bool> named_temporaries_only{false};

// Enters a named temporary file; returns its slot, or -1 when every slot
// is taken (the file is then left to a later save's clean-up, as after a
// SIGKILL).
int EnterLiveTemporary(int folder, const std::string& name) {
  if (name.size() >= sizeof LiveTemporary::name) return -1;
  for (int slot = 0; slot < static_cast<int>(std::size(live_temporaries)); ++slot) {
    int free = -1;
    if (!live_temporaries[slot].folder.compare_exchange_strong(free, -2)) continue;
    std::memcpy(live_temporaries[slot].name, name.c_str(), name.size() + 1);
    live_temporaries[slot].folder.store(folder);
    return slot;
  }
  return -1;
}

void LeaveLiveTemporary(int& slot) {
  if (slot >= 0) live_temporaries[slot].folder.store(-1);
  slot = -1;
}

// What SIGINT, SIGTERM, SIGHUP and SIGQUIT do once the handler is in: the
// named temporary files of the saves in progress removed, then the signal's
// own action (the handler was reset to it on entry).
void RemoveLiveTemporariesAndStop(int signal) {
  for (LiveTemporary& live : live_temporaries) {
    const int folder = live.folder.load();
    if (folder >= 0) ::unlinkat(folder, live.name, 0);
  }
  ::raise(signal);  // delivered once the handler returns
}

// Holds back the signals whose handler removes the named temporaries, for
// as long as it lives: a file made and its slot entered under it is never
// seen by the handler half done (made but not yet entered, and so left).
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, signal);
    ::pthread_sigmask(SIG_BLOCK, &stopping, &before_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Creates a new hidden temporary file in folder, exclusively (never opening
// a file someone else placed there). Like any new file it gets 0666 less the
// umask. Returns the descriptor, or -1.
int CreateTemporaryFile(int folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName();
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file open as fd the name `name` in folder; fails with
// EEXIST when the name is taken.
bool LinkUnnamedFile(int fd, int folder, const std::string& name) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc: linking the descriptor itself (needs a capability).
  return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether a rename over an existing file failed because this user may not
// replace it in its folder (a sticky folder holding another user's file).
bool MayNotReplace(int error) { return error == EPERM || error == EACCES; }

// Whether the kernel's rule for shared folders lets this user follow a link
// (described by link) found in folder: not in a sticky, world-writable
// folder unless the link is the folder owner's or this user's own.
bool MayFollowLink(int folder, const struct stat& link) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return false;
  const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == info.st_uid || link.st_uid == ::geteuid();
}

// The folder for unnamed files of content that cannot be written beside
// its target.
std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// Reads size bytes from offset 0; false when the file has fewer.
bool ReadAllAt(int fd, std::span<std::uint8_t> bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += got;
  }
  return true;
}

}  // namespace

// ---- InputFile ----

InputFile::InputFile(const std::string& file_name) : fd_(-1), size_(0) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  fd_ = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw PlatformError::AboutFile(ErrorKind::kCannotOpenFile, file_name, LastError());
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw PlatformError::AboutFile(ErrorKind::kCannotOpenFile, file_name);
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
  if (got < 0) throw PlatformError(ErrorKind::kStreamReadError);
  return static_cast<std::size_t>(got);
}

// ---- FileReplacement ----

FileReplacement::FileReplacement(const std::string& file_name, const std::string& output_root) : file_name_(file_name) {
  OpenFolder(output_root);

  struct stat existing {};
  target_existed_ = ::fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (target_existed_ && (S_ISDIR(existing.st_mode) || S_ISLNK(existing.st_mode))) CannotCreate(file_name);
  if (target_existed_ && !S_ISREG(existing.st_mode)) {
    // A FIFO or device cannot be replaced; write into it. A FIFO without a
    // reader refuses at once instead of waiting for one.
    fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) CannotCreate(file_name);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    mode_ = Mode::kDirect;
    return;
  }
  // A file we may not write is not replaced, although its folder would let
  // us rename over it.
  if (target_existed_ && ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) CannotCreate(file_name);

  RemoveStaleTemporaryFilesWhenDue(folder_);
  fd_ = named_temporaries_only ? -1 : ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (named_temporaries_only) errno = EOPNOTSUPP;
  mode_ = Mode::kUnnamed;
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {  // no unnamed files on this file system
    const StopSignalsHeld held;
    fd_ = CreateTemporaryFile(folder_, temp_name_);
    const int error = errno;
    if (fd_ >= 0) live_slot_ = EnterLiveTemporary(folder_, temp_name_);
    errno = error;
    mode_ = Mode::kNamed;
  }
  if (fd_ < 0 && target_existed_ && (errno == EACCES || errno == EPERM)) {
    // A folder this user may not add to: the content waits elsewhere and is
    // written into the file at Commit.
    fd_ = ::open(TemporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    mode_ = Mode::kInPlace;
    if (fd_ < 0) CannotCreate(file_name);
    return;
  }
  // No room, quota or descriptor for a new file: the old file stays as it was.
  if (fd_ < 0) CannotCreate(file_name, LastError());
  if (target_existed_) {
    // The replacement keeps the file's owner (where we may) and permissions.
    (void)::fchown(fd_, existing.st_uid, existing.st_gid);
    (void)::fchmod(fd_, existing.st_mode & 07777);
  }
}

// Opens the target's folder as folder_ and sets name_, following or
// refusing symbolic links as the class comment says.
void FileReplacement::OpenFolder(const std::string& output_root) {
  namespace fs = std::filesystem;
  if (!output_root.empty()) {
    const fs::path relative =
        fs::path(file_name_).lexically_normal().lexically_relative(fs::path(output_root).lexically_normal());
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") CannotCreate(file_name_);
    folder_ = ::open(output_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) CannotCreate(file_name_, LastError());
    // Each subfolder is made and opened from its parent's handle, never
    // through a link someone placed there.
    for (auto part = relative.begin(); part != relative.end(); ++part) {
      name_ = part->string();
      if (std::next(part) == relative.end()) break;
      if (name_ == "." || name_.empty()) continue;
      if (::mkdirat(folder_, name_.c_str(), 0777) != 0 && errno != EEXIST) CannotCreate(file_name_, LastError());
      const int sub = ::openat(folder_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat info {};
      if (sub < 0 || ::fstat(sub, &info) != 0 || !S_ISDIR(info.st_mode)) {
        const bool link = ::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        if (sub >= 0) ::close(sub);
        CannotCreate(file_name_, link ? "the folder " + name_ + " is a symbolic link, not followed" : LastError());
      }
      ::close(std::exchange(folder_, sub));
    }
    struct stat info {};
    if (::fstatat(folder_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      CannotCreate(file_name_, "a symbolic link, not followed");
    return;
  }
  std::string path = file_name_;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    name_ = fs::path(path).filename().string();
    if (name_.empty() || name_ == "." || name_ == "..") CannotCreate(file_name_);
    const fs::path folder_name = FolderOf(path);
    folder_ = ::open(folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) CannotCreate(file_name_, LastError());
    struct stat link {};
    if (::fstatat(folder_, name_.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return;
    if (!MayFollowLink(folder_, link))
      CannotCreate(file_name_, "a symbolic link of another user in a shared folder, not followed");
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(folder_, name_.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) CannotCreate(file_name_);
    const fs::path next(std::string(target, static_cast<std::size_t>(length)));
    path = (next.is_relative() ? folder_name / next : next).string();
    ::close(std::exchange(folder_, -1));
  }
  CannotCreate(file_name_, "too many levels of symbolic links");
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_name_.empty()) ::unlinkat(folder_, temp_name_.c_str(), 0);
  LeaveLiveTemporary(live_slot_);
  if (folder_ >= 0) ::close(folder_);
}

void FileReplacement::Write(std::span<const std::uint8_t> bytes) {
  if (!WriteAll(fd_, bytes)) WriteFailed();
}

void FileReplacement::Write(std::span<const std::span<const std::uint8_t>> pieces) {
  if (!WriteAll(fd_, pieces)) WriteFailed();
}

void FileReplacement::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // A FIFO or device cannot go back.
  if (mode_ == Mode::kDirect || offset > static_cast<std::uint64_t>(INT64_MAX) / 2)
    throw PlatformError(ErrorKind::kStreamWriteError);
  const std::span<const std::uint8_t> pieces[] = {bytes};
  const int fd = fd_;
  errno = 0;
  const std::int64_t written = TransferPieces(std::span<const std::span<const std::uint8_t>>(pieces),
                                              [fd, offset](iovec* iov, int count, std::uint64_t done) {
                                                return ::pwritev(fd, iov, count, static_cast<off_t>(offset + done));
                                              });
  if (written < 0 || static_cast<std::uint64_t>(written) != bytes.size()) WriteFailed();
}

void FileReplacement::Commit() {
  if (mode_ == Mode::kDirect) {
    const int fd = std::exchange(fd_, -1);
    // close can report a delayed write error.
    if (::close(fd) != 0) WriteFailed();
    committed_ = true;
    return;
  }
  if (mode_ == Mode::kInPlace) {
    CopyIntoTarget();
    committed_ = true;
    return;
  }
  if (::fsync(fd_) != 0) WriteFailed();
  PutInPlace();
  committed_ = true;
  ::close(std::exchange(fd_, -1));
  // Make the new name durable; a failure here loses nothing already
  // written, so it is not reported.
  const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

// Gives the complete temporary file the target's name.
void FileReplacement::PutInPlace() {
  if (mode_ == Mode::kUnnamed) {
    // A new file simply gets its name; an existing one is replaced by a
    // rename from a name of its own, which exists only between the two
    // calls (and is removed by the next save here if this one is killed
    // in between).
    if (!target_existed_ && LinkUnnamedFile(fd_, folder_, name_)) return;
    if (!target_existed_ && errno != EEXIST) CannotCreate(file_name_, LastError());
    for (int attempt = 0; attempt < 100 && temp_name_.empty(); ++attempt) {
      const std::string name = TemporaryName();
      const StopSignalsHeld held;
      if (LinkUnnamedFile(fd_, folder_, name)) {
        temp_name_ = name;
        live_slot_ = EnterLiveTemporary(folder_, temp_name_);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temp_name_.empty()) CannotCreate(file_name_);
  }
  const bool renamed = ::renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) == 0;
  const int error = errno;
  if (renamed) {
    LeaveLiveTemporary(live_slot_);
    return;
  }
  ::unlinkat(folder_, temp_name_.c_str(), 0);
  LeaveLiveTemporary(live_slot_);
  temp_name_.clear();
  if (!MayNotReplace(error)) CannotCreate(file_name_, SystemErrorText(error));
  CopyIntoTarget();
}

// Writes the complete new content into the target itself, for a file this
// user may write but not replace. There is no name to swap in, so the old
// bytes are held and written back if the new ones do not all go in: they
// fit in the blocks the file already has, so even a full disk takes them.
void FileReplacement::CopyIntoTarget() {
  const int target = ::openat(folder_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat old_info {};
  struct stat new_info {};
  if (target < 0 || ::fstat(target, &old_info) != 0 || !S_ISREG(old_info.st_mode) || ::fstat(fd_, &new_info) != 0) {
    if (target >= 0) ::close(target);
    CannotCreate(file_name_);
  }
  const auto old_size = static_cast<std::size_t>(old_info.st_size);
  const auto new_size = static_cast<std::size_t>(new_info.st_size);
  std::unique_ptr<std::uint8_t[]> old_bytes(new (std::nothrow) std::uint8_t[std::max<std::size_t>(old_size, 1)]);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[std::max<std::size_t>(new_size, 1)]);
  const std::span<std::uint8_t> old_content(old_bytes.get(), old_size);
  const std::span<std::uint8_t> new_content(buffer.get(), new_size);
  if (!old_bytes || !buffer) {
    ::close(target);
    throw PlatformError(ErrorKind::kOutOfMemory);
  }
  if (!ReadAllAt(target, old_content) || !ReadAllAt(fd_, new_content)) {
    ::close(target);
    throw PlatformError(ErrorKind::kStreamWriteError);
  }
  // Room for the new content first, where the file system can promise it:
  // a full disk then fails before the file is touched.
  const bool room = new_size <= old_size ||
                    ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(new_size)) == 0 ||
                    (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
  bool written = room && WriteAllAt(target, new_content, 0) && ::ftruncate(target, static_cast<off_t>(new_size)) == 0 &&
                 ::fsync(target) == 0;
  if (!written) {
    (void)WriteAllAt(target, old_content, 0);
    (void)::ftruncate(target, static_cast<off_t>(old_size));  // also frees blocks reserved beyond it
    (void)::fsync(target);
  }
  if (::close(target) != 0) written = false;
  if (!written) throw PlatformError(ErrorKind::kStreamWriteError);
}

// ---- Whole files ----

FileContent ReadWholeFile(const std::string& file_name) {
  InputFile file(file_name);
  if (file.Size() > SIZE_MAX) throw PlatformError(ErrorKind::kOutOfMemory);
  const std::size_t size = static_cast<std::size_t>(file.Size());
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
  if (!data) throw PlatformError(ErrorKind::kOutOfMemory);
  // A file that shrank while we read it gives what it still has.
  const std::size_t got = file.ReadAt(0, std::span<std::uint8_t>(data.get(), size));
  return FileContent(std::move(data), got);
}

void WriteFileReplacing(const std::string& file_name, std::span<const std::uint8_t> bytes,
                        const std::string& output_root) {
  FileReplacement file(file_name, output_root);
  file.Write(bytes);
  file.Commit();
}

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveTemporaryFilesOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    // A signal ignored or handled already (SIGHUP under nohup) stays so.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction removing {};
    removing.sa_handler = RemoveLiveTemporariesAndStop;
    removing.sa_flags = SA_RESETHAND;
    sigfillset(&removing.sa_mask);
    ::sigaction(signal, &removing, nullptr);
  }
}

void UseNamedTemporaryFilesOnly() { named_temporaries_only = true; }

}  // namespace quorvel
