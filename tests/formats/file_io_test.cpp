// Files as the program reads and replaces them: saving where the folder
// is not ours, saves that fail for lack of room or are killed half way,
// symbolic links (planted ones too), FIFOs that must not hang, and BMP
// files read only as far as their rows go.
//
// Some cases need another user than the one running the tests (a file of
// someone else's, a folder root could write anyway): run as root, the test
// does that part in a child process as "nobody".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "bmp_test_support.h"
#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

PixelImage SmallPicture(ColorValue color) {
  PixelImage picture;
  picture.SetSize(5, 3);
  picture.SetPixel(4, 2, color);
  return picture;
}

std::string SaveOutcome(const PixelImage& picture, const std::string& file_name) {
  try {
    SavePictureFile(picture, file_name);
  } catch (const PlatformError& error) {
    return error.what();
  }
  return "saved";
}

std::string LoadOutcome(const std::string& file_name) {
  try {
    PixelImage picture;
    LoadPictureFile(picture, file_name);
  } catch (const PlatformError& error) {
    return error.what();
  }
  return "loaded";
}

// Runs work in a child process and returns the text it reports; "timed
// out" when it has not finished after `timeout` (it is then killed).
std::string OutcomeInChild(const std::function<std::string()>& work, std::chrono::milliseconds timeout = 10s) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string outcome = work();
    (void)!write(report[1], outcome.data(), outcome.size());
    _exit(0);
  }
  close(report[1]);
  pollfd ready{report[0], POLLIN, 0};
  std::string outcome;
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    kill(child, SIGKILL);
    outcome = "timed out";
  } else {
    char buffer[512];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
      outcome.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  waitpid(child, nullptr, 0);
  return outcome;
}

// In a child process: becomes "nobody" when running as root, so that
// folder permissions apply and root's files are another user's.
bool BecomeAnotherUserIfRoot() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// A file that belongs to the user running the tests, writable by everyone,
// in a folder that lets another user write the file but not replace it.
struct ForeignFolderCase {
  const char* name;
  mode_t folder_mode;
  bool needs_another_user;  // the case only exists for a file of someone else's
};

TEST(FileReplacement, AWritableFileIsReplacedWhereItsFolderTakesNoTemporaryFile) {
  const ForeignFolderCase cases[] = {
      {"read-only folder", 0555, false},
      {"sticky folder, like the shared temporary folder", 01777, true},
  };
  for (const ForeignFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_another_user && geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root to stand in for another user\n";
      continue;
    }
    const test::ScratchFolder scratch;
    const auto folder = scratch / "folder";
    std::filesystem::create_directory(folder);
    const auto path = folder / "shared.bmp";
    test::WriteBytes(path, {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);

    const std::string outcome = OutcomeInChild([&] {
      if (!BecomeAnotherUserIfRoot()) return std::string("cannot change user");
      return SaveOutcome(SmallPicture(0x0A0B0C), path.string());
    });
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);

    EXPECT_EQ(outcome, "saved");
    PixelImage loaded;
    LoadPictureFile(loaded, path.string());
    EXPECT_EQ(loaded.Pixel(4, 2), 0x0A0B0Cu);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"shared.bmp"});
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());  // still the owner's file
    EXPECT_EQ(info.st_mode & 07777, 0666u);
  }
}

// Whether a process holds a file open in folder (not the folder itself).
bool HoldsFileIn(pid_t process, const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind(folder.string() + "/", 0) == 0) return true;
  }
  return false;
}

// A child process that saves picture to path over and over (after setup,
// in the child).
pid_t SavingOverAndOver(
    const PixelImage& picture, const std::filesystem::path& path, const std::function<void()>& setup = [] {}) {
  const pid_t child = fork();
  if (child == 0) {
    setup();
    try {
      for (;;) SavePictureFile(picture, path.string());
    } catch (...) {
    }
    _exit(1);
  }
  return child;
}

// Sends signal to child while it writes (once it holds a file open in
// folder); returns its wait status.
int SignalWhileItWrites(pid_t child, const std::filesystem::path& folder, int signal) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!HoldsFileIn(child, folder) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100us);
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(FileReplacement, KillingASaveLeavesTheFileWholeAndNothingBesideIt) {
  const test::ScratchFolder folder;
  const auto path = folder / "keep.bmp";
  SavePictureFile(SmallPicture(1), path.string());
  const std::uintmax_t small_size = std::filesystem::file_size(path);
  PixelImage big;
  big.SetSize(3000, 2000);
  const std::uintmax_t big_size = EncodeBmp(big).size();

  for (int run = 0; run < 3; ++run) {
    SignalWhileItWrites(SavingOverAndOver(big, path), folder.path(), SIGKILL);

    EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bmp"}) << "run " << run;
    const std::uintmax_t size = std::filesystem::file_size(path);
    EXPECT_TRUE(size == small_size || size == big_size) << size;
    EXPECT_EQ(LoadOutcome(path.string()), "loaded");
  }
}

// Where the file system has no unnamed files (FUSE, NFS, SMB), a save
// writes a hidden named file: a signal that stops the program in the
// middle of a save removes it, and the signal still ends the program.
TEST(FileReplacement, ASignalInTheMiddleOfANamedSaveLeavesNothingBesideTheFile) {
  PixelImage big;
  big.SetSize(3000, 2000);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    const test::ScratchFolder folder;
    const auto path = folder / "keep.bmp";
    SavePictureFile(SmallPicture(1), path.string());
    const pid_t child = SavingOverAndOver(big, path, [] {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      UseNamedTemporaryFilesOnly();
      RemoveTemporaryFilesOnSignals();
    });
    const int status = SignalWhileItWrites(child, folder.path(), signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bmp"});
    EXPECT_EQ(LoadOutcome(path.string()), "loaded");
  }
}

TEST(FileReplacement, WithoutCommitAnExistingFileStaysAndNothingIsLeft) {
  const test::ScratchFolder folder;
  const auto existing = folder / "existing.bmp";
  test::WriteBytes(existing, {7, 8, 9});
  for (const auto& path : {existing, folder / "new.bmp"}) {
    FileReplacement replacement(path.string());
    replacement.Write(std::vector<std::uint8_t>(100000, 1));
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"existing.bmp"});
  EXPECT_EQ(test::ReadBytes(existing), (std::vector<std::uint8_t>{7, 8, 9}));
}

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link name, what it points to
  std::string save_as;
  std::string written;  // the regular file the picture must land in; empty: the save fails
};

TEST(FileReplacement, SymbolicLinksAreFollowedToTheFileTheyName) {
  const std::vector<LinkCase> cases = {
      {"dangling link", {{"link.bmp", "missing.bmp"}}, "link.bmp", "missing.bmp"},
      {"chain ending nowhere",
       {{"first.bmp", "second.bmp"}, {"second.bmp", "sub/missing.bmp"}},
       "first.bmp",
       "sub/missing.bmp"},
      {"loop of two links", {{"a.bmp", "b.bmp"}, {"b.bmp", "a.bmp"}}, "a.bmp", ""},
      {"link to itself", {{"self.bmp", "self.bmp"}}, "self.bmp", ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "sub");
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, folder / link);
    const std::string name = (folder / c.save_as).string();

    const std::string outcome = SaveOutcome(SmallPicture(0x0A0B0C), name);

    for (const auto& link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(folder / link.first)) << link.first;
    if (c.written.empty()) {
      EXPECT_EQ(outcome, "ファイル " + name + " を作成できません");
      EXPECT_EQ(folder.Names().size(), c.links.size() + 1);  // the links and "sub"
    } else {
      EXPECT_EQ(outcome, "saved");
      PixelImage loaded;
      LoadPictureFile(loaded, (folder / c.written).string());
      EXPECT_EQ(loaded.Pixel(4, 2), 0x0A0B0Cu);
    }
  }
}

TEST(FileReplacement, AFifoNeverHangsAsInputOrAsOutput) {
  const test::ScratchFolder folder;
  const std::string fifo = (folder / "pipe.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  // Nobody writes into it, nobody reads from it.
  EXPECT_EQ(OutcomeInChild([&] { return LoadOutcome(fifo); }, 5s), "ファイル " + fifo + " は開けません");
  EXPECT_EQ(OutcomeInChild([&] { return SaveOutcome(SmallPicture(1), fifo); }, 5s),
            "ファイル " + fifo + " を作成できません");
  EXPECT_EQ(OutcomeInChild([&] { return LoadOutcome("/dev/zero"); }, 5s), "ファイル /dev/zero は開けません");
}

// A reader in a child process; this process writes, retrying until the
// reader has opened its end.
TEST(FileReplacement, AFifoWithAReaderTakesTheWholePicture) {
  const test::ScratchFolder folder;
  const std::string fifo = (folder / "pipe.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  PixelImage picture;
  picture.SetSize(300, 200);  // more than the pipe holds
  picture.SetPixel(7, 7, 0x123456);
  const std::vector<std::uint8_t> expected = EncodeBmp(picture);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(report[0]);
    const int fd = open(fifo.c_str(), O_RDONLY);  // waits for the writer
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    const char verdict = bytes == expected ? 'y' : 'n';
    (void)!write(report[1], &verdict, 1);
    _exit(0);
  }
  close(report[1]);
  std::string outcome;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    outcome = SaveOutcome(picture, fifo);  // "cannot create" until the reader is there
    if (outcome != "saved") std::this_thread::sleep_for(1ms);
  } while (outcome != "saved" && std::chrono::steady_clock::now() < deadline);
  char verdict = 0;
  if (outcome != "saved") kill(reader, SIGKILL);
  (void)!read(report[0], &verdict, 1);
  close(report[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(outcome, "saved");
  EXPECT_EQ(verdict, 'y');
}

// ---- Saves that fail: the old file stays byte for byte ----

// A folder's contents as "name" for each entry, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Fills the file system of folder until it takes no more, then frees
// `room` bytes again: a file (or, for inodes, many empty files) in "fill".
void FillFileSystem(const std::filesystem::path& folder, bool inodes, std::size_t room) {
  std::filesystem::create_directory(folder / "fill");
  if (inodes) {
    for (int i = 0; open((folder / "fill" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644) >= 0;
         ++i) {
    }
    return;
  }
  const int fd = open((folder / "fill" / "bytes").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  const std::vector<char> block(65536, 'x');
  for (ssize_t written; (written = write(fd, block.data(), block.size())) > 0;) {
  }
  const off_t size = lseek(fd, 0, SEEK_END);
  (void)!ftruncate(fd, size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0);
  close(fd);
}

struct FailingSaveCase {
  const char* name;
  bool inodes;           // fill the inodes rather than the bytes
  std::size_t room;      // bytes left free
  mode_t folder_mode;    // of the folder holding the file
  bool as_another_user;  // save as "nobody" (root may write any folder)
};

// Each case runs in a child process with a mount namespace of its own and a
// small tmpfs (so it needs root); the file saved over holds 3 bytes owned by
// the user running the tests, writable by everyone, and the save writes a
// picture of some 90 KB.
TEST(FileReplacement, ASaveThatCannotCompleteLeavesTheOldFileByteForByte) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const FailingSaveCase cases[] = {
      {"no inode for the new file", true, 0, 0755, false},
      {"no space for the new file", false, 0, 0755, false},
      {"read-only folder, no space", false, 8192, 0555, true},
      // Room for the temporary file, not for a second copy in the file.
      {"sticky folder, room for one copy only", false, 120 << 10, 01777, true},
  };
  PixelImage picture;
  picture.SetSize(200, 150);
  picture.SetPixel(3, 3, 0x445566);
  for (const FailingSaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const auto mount_point = scratch / "disk";
    std::filesystem::create_directory(mount_point);
    const auto folder = mount_point / "folder";
    const auto path = folder / "keep.bmp";
    const std::string outcome = OutcomeInChild([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no mount namespace";
      const std::string options = c.inodes ? "size=1m,nr_inodes=16,mode=0755" : "size=512k,mode=0755";
      if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) return "no mount";
      std::filesystem::create_directory(folder);
      test::WriteBytes(path, {1, 2, 3});
      chmod(path.c_str(), 0666);
      FillFileSystem(mount_point, c.inodes, c.room);
      chmod(folder.c_str(), c.folder_mode);
      const std::string saved = OutcomeInChild([&] {
        if (c.as_another_user && !BecomeAnotherUserIfRoot()) return std::string("cannot change user");
        return SaveOutcome(picture, path.string());
      });
      std::string names;
      for (const std::string& name : SortedNames(folder)) names += " " + name;
      const bool intact = test::ReadBytes(path) == std::vector<std::uint8_t>{1, 2, 3};
      return saved + "|" + (intact ? "intact" : "changed") + "|" + names;
    });
    if (outcome == "no mount namespace" || outcome == "no mount") {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << outcome << "\n";
      continue;
    }
    const std::string refused = "ファイル " + path.string() + " を作成できません";
    const std::string write_error = "ストリームへの書き込みエラー";
    const std::string saved = outcome.substr(0, outcome.find('|'));
    EXPECT_TRUE(saved == refused || saved == write_error) << outcome;
    EXPECT_EQ(outcome.substr(outcome.find('|')), "|intact| keep.bmp");
  }
}

TEST(FileReplacement, RunningOutOfDescriptorsOrWritingToAFullDeviceIsAnError) {
  const test::ScratchFolder folder;
  const auto path = folder / "keep.bmp";
  test::WriteBytes(path, {1, 2, 3});
  const std::string outcome = OutcomeInChild([&] {
    const int lowest_free = dup(0);
    close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("no limit");
    return SaveOutcome(SmallPicture(1), path.string());
  });
  EXPECT_EQ(outcome, "ファイル " + path.string() + " を作成できません");
  EXPECT_EQ(test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bmp"});

  EXPECT_EQ(SaveOutcome(SmallPicture(1), "/dev/full"), "ストリームへの書き込みエラー");
}

// ---- Killed saves ----

TEST(FileReplacement, KilledReplacementsLeaveNothingOnceTheNextSaveHasRun) {
  const test::ScratchFolder folder;
  const auto path = folder / "keep.bmp";
  const PixelImage small = SmallPicture(1);
  SavePictureFile(small, path.string());
  std::mt19937 random(12345);
  for (int run = 0; run < 60; ++run) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) SavePictureFile(small, path.string());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(LoadOutcome(path.string()), "loaded") << "run " << run;
  }
  // What a killed save left is the next save's to remove.
  SavePictureFile(small, path.string());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bmp"});
}

TEST(FileReplacement, ASaveRemovesOnlyTheTemporaryFilesOfDeadSaves) {
  const test::ScratchFolder folder;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const pid_t alive = fork();
  if (alive == 0) {
    pause();
    _exit(0);
  }
  const std::string stale = ".quorvel-save-" + std::to_string(dead) + "-00000000deadbeef";
  const std::string in_use = ".quorvel-save-" + std::to_string(alive) + "-00000000cafef00d";
  for (const std::string& name : {stale, in_use, std::string(".quorvel-save-notes")})
    test::WriteBytes(folder / name, {1});
  SavePictureFile(SmallPicture(1), (folder / "new.bmp").string());
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  std::vector<std::string> expected = {".quorvel-save-notes", in_use, "new.bmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedNames(folder.path()), expected);
}

TEST(FileReplacement, ACrowdedFolderIsNotSearchedForLeftoversOnEverySave) {
  const test::ScratchFolder folder;
  for (int i = 0; i < 2000; ++i) std::ofstream(folder / ("old" + std::to_string(i)));
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string stale = ".quorvel-save-" + std::to_string(dead) + "-00000000deadbeef";
  const auto stale_is_there = [&] { return std::filesystem::exists(folder / stale); };
  // The first save into the folder searches it.
  test::WriteBytes(folder / stale, {1});
  SavePictureFile(SmallPicture(1), (folder / "new.bmp").string());
  EXPECT_FALSE(stale_is_there());
  // The saves after it do not read its 2000 names again at once: one more
  // leftover stays a few saves, and is gone within two dozen.
  test::WriteBytes(folder / stale, {1});
  int saves = 0;
  for (; saves < 100 && stale_is_there(); ++saves) SavePictureFile(SmallPicture(1), (folder / "new.bmp").string());
  EXPECT_GT(saves, 5);
  EXPECT_LE(saves, 25);
}

// ---- Links a save meets ----

TEST(FileReplacement, ALinkPlantedInASharedFolderByAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand in for another user";
  const test::ScratchFolder scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const auto shared = scratch / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const auto victim = scratch / "victim.txt";
  test::WriteBytes(victim, {'k', 'e', 'e', 'p'});
  const auto planted = shared / "out.bmp";
  ASSERT_EQ(OutcomeInChild([&] {
              if (!BecomeAnotherUserIfRoot()) return std::string("cannot change user");
              return std::string(symlink(victim.c_str(), planted.c_str()) == 0 ? "planted" : "not planted");
            }),
            "planted");

  EXPECT_EQ(SaveOutcome(SmallPicture(1), planted.string()), "ファイル " + planted.string() + " を作成できません");
  EXPECT_EQ(test::ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(std::filesystem::is_symlink(planted));

  // The user's own link there is followed, as anywhere.
  const auto own = shared / "own.bmp";
  std::filesystem::create_symlink(scratch / "mine.bmp", own);
  EXPECT_EQ(SaveOutcome(SmallPicture(1), own.string()), "saved");
  EXPECT_EQ(LoadOutcome((scratch / "mine.bmp").string()), "loaded");
}

struct OutputRootCase {
  const char* name;
  std::string save_as;  // below root
  std::string written;  // the file that must hold the picture; empty: refused
};

TEST(FileReplacement, BelowAnOutputRootNoLinkIsFollowedAndFoldersAreMade) {
  const OutputRootCase cases[] = {
      {"plain name", "a.bmp", "root/a.bmp"},
      {"missing subfolders are made", "day1/am/a.bmp", "root/day1/am/a.bmp"},
      {"link at the name", "planted.bmp", ""},
      {"linked subfolder", "linked/a.bmp", ""},
      {"a way out of the root", "../outside.bmp", ""},
  };
  for (const OutputRootCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchFolder folder;
    const auto root = folder / "root";
    std::filesystem::create_directories(folder / "elsewhere");
    std::filesystem::create_directory(root);
    test::WriteBytes(folder / "victim.bmp", {'v'});
    std::filesystem::create_symlink(folder / "victim.bmp", root / "planted.bmp");
    std::filesystem::create_directory_symlink(folder / "elsewhere", root / "linked");

    std::string outcome = "saved";
    try {
      WriteFileReplacing((root / c.save_as).string(), EncodeBmp(SmallPicture(1)), root.string());
    } catch (const PlatformError& error) {
      outcome = error.what();
    }
    EXPECT_EQ(test::ReadBytes(folder / "victim.bmp"), std::vector<std::uint8_t>{'v'});
    EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.bmp"));
    if (c.written.empty()) {
      EXPECT_EQ(outcome, "ファイル " + (root / c.save_as).string() + " を作成できません");
    } else {
      EXPECT_EQ(outcome, "saved");
      EXPECT_EQ(LoadOutcome((folder / c.written).string()), "loaded");
    }
  }
}

// Bytes this process has read through system calls so far.
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

struct LongFileCase {
  const char* name;
  test::BmpBuilder file;
  ColorValue top_left;
};

test::BmpBuilder LongFileOf(std::uint16_t bits, std::uint32_t compression, std::vector<std::uint8_t> palette,
                            std::vector<std::uint8_t> pixels) {
  test::BmpBuilder file;
  file.width = 5;
  file.height = 4;
  file.bits = bits;
  file.compression = compression;
  file.palette = std::move(palette);
  file.colors_used = static_cast<std::uint32_t>(file.palette.size() / 4);
  file.pixels = std::move(pixels);
  return file;
}

TEST(BmpFile, AFileFarLongerThanItsPictureCostsOnlyTheBytesItsRowsNeed) {
  if (BytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
  std::vector<std::uint8_t> rows24(4 * 16, 0);
  rows24[3 * 16 + 0] = 0x33;  // top row, first pixel: blue 0x33
  std::vector<std::uint8_t> rows8(4 * 8, 0);
  rows8[3 * 8] = 1;  // top row, first pixel: colour 1
  const std::vector<std::uint8_t> palette = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0};
  const std::vector<LongFileCase> cases = {
      {"24 bits", LongFileOf(24, 0, {}, rows24), 0x330000},
      {"8 bits", LongFileOf(8, 0, palette, rows8), 0x112233},
      // three lines of 5 pixels of colour 0, then one of colour 1, end of picture
      {"RLE8", LongFileOf(8, 1, palette, {5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 1, 0, 1}), 0x112233},
  };
  for (const LongFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScratchFolder folder;
    const auto path = folder / "long.bmp";
    test::WriteBytes(path, c.file.Bytes());
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30);  // 3 GiB, stored sparse

    const std::uint64_t before = BytesReadSoFar();
    PixelImage picture;
    LoadPictureFile(picture, path.string());
    const std::uint64_t read = BytesReadSoFar() - before;

    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 4);
    EXPECT_EQ(picture.Pixel(0, 0), c.top_left);
    EXPECT_LT(read, 128u << 10);
  }
}

struct WideRowCase {
  const char* name;
  std::uint16_t bits;
  std::int32_t width;  // a stored row longer than the reader's 1 MiB buffer
};

TEST(BmpFile, RowsLongerThanTheReadBufferAreReadInStretches) {
  const WideRowCase cases[] = {{"32 bits", 32, 300001}, {"4 bits", 4, 2200001}};
  for (const WideRowCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::BmpBuilder file;
    file.bits = c.bits;
    file.width = c.width;
    file.height = 2;
    const std::size_t stride = (static_cast<std::size_t>(c.width) * c.bits + 31) / 32 * 4;
    // Pixel x of stored row r: grey (x + r) % 16 of a 16-colour table, or
    // blue, green, red = the two low bytes of x and r at 32 bits.
    auto expected = [&](std::int32_t x, std::int32_t r) -> ColorValue {
      if (c.bits == 4) return GrayColor(static_cast<std::uint8_t>((x + r) % 16 * 17));
      return static_cast<ColorValue>(r) | static_cast<ColorValue>(x >> 8 & 255) << 8 |
             static_cast<ColorValue>(x & 255) << 16;
    };
    if (c.bits == 4) {
      for (std::uint8_t i = 0; i < 16; ++i) {
        const std::uint8_t grey = static_cast<std::uint8_t>(i * 17);
        file.palette.insert(file.palette.end(), {grey, grey, grey, 0});
      }
      file.colors_used = 16;
    }
    file.pixels.assign(2 * stride, 0);
    for (std::int32_t r = 0; r < 2; ++r) {
      std::uint8_t* row = file.pixels.data() + static_cast<std::size_t>(r) * stride;
      for (std::int32_t x = 0; x < c.width; ++x) {
        if (c.bits == 4) {
          row[x / 2] |= static_cast<std::uint8_t>((x + r) % 16 << (x % 2 == 0 ? 4 : 0));
        } else {
          row[4 * x] = static_cast<std::uint8_t>(x);
          row[4 * x + 1] = static_cast<std::uint8_t>(x >> 8);
          row[4 * x + 2] = static_cast<std::uint8_t>(r);
        }
      }
    }
    // The file ends in the second stretch of the second stored row (the top one).
    const std::int32_t last_pixel = c.width - 7;
    std::vector<std::uint8_t> bytes = file.Bytes();
    bytes.resize(bytes.size() - stride + static_cast<std::size_t>(last_pixel) * c.bits / 8);

    const test::ScratchFolder folder;
    const auto path = folder / "wide.bmp";
    test::WriteBytes(path, bytes);
    PixelImage picture;
    LoadPictureFile(picture, path.string());
    ASSERT_EQ(picture.Width(), c.width);
    for (std::int32_t x = 0; x < c.width; ++x) {
      ASSERT_EQ(picture.Pixel(x, 1), expected(x, 0)) << x;
      ASSERT_EQ(picture.Pixel(x, 0), x < last_pixel ? expected(x, 1) : 0u) << x;
    }
  }
}

}  // namespace
}  // namespace quorvel
