// Hostile picture files, each decoded in a child process whose address
// space is limited to what the budget promises: every one must end with a
// picture or with the program's own error naming why, never with an
// exception escaping, a crash, or the limit hit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/pixel_image.h"
#include "core/platform_error.h"
#include "formats/decode_budget.h"
#include "formats/picture_files.h"
#include "tests/formats/hostile_pictures.h"

namespace quorvel {
namespace {

// What the budget promises: no file in the table needs more.
constexpr rlim_t kAddressSpaceLimit = rlim_t{600} << 20;

enum ChildOutcome {
  kDecoded = 10,
  kRefusedWithReason = 11,
  kRefusedWithoutReason = 12,
  kReasonWithLineBreak = 13,
  kOtherException = 14,
};

// The address space this process has mapped now.
rlim_t MappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Loads the file in a child under the limit (or this much more than the
// child has mapped) and returns how it ended.
int LoadInLimitedChild(const std::string& path, rlim_t room = 0) {
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t bytes = room != 0 ? MappedBytes() + room : kAddressSpaceLimit;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    try {
      PixelImage picture;
      LoadPictureFile(picture, path);
      _exit(kDecoded);
    } catch (const PlatformError& error) {
      if (error.Detail().empty()) _exit(kRefusedWithoutReason);
      if (error.Detail().find('\n') != std::string::npos) _exit(kReasonWithLineBreak);
      _exit(kRefusedWithReason);
    } catch (...) {
      _exit(kOtherException);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

class DecodeBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("quorvel-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(DecodeBudgetTest, EveryHostileFileEndsWithinTheMemoryLimitWithAPictureOrAReason) {
  for (const testing::HostilePicture& hostile : testing::HostilePictures()) {
    const std::string path = testing::WriteHostilePicture(hostile, folder_.string());
    const int outcome = LoadInLimitedChild(path);
    EXPECT_TRUE(outcome == kDecoded || outcome == kRefusedWithReason) << hostile.name << " ended with " << outcome;
    std::filesystem::remove(path);
  }
}

// A picture the budget allows, whose decoding needs more memory than there
// is: the out-of-memory error kind with a reason, whichever
// allocation fails (the picture's own, or a library's or a tile buffer's
// std::bad_alloc).
TEST_F(DecodeBudgetTest, RunningOutOfMemoryIsTheOutOfMemoryErrorWithAReason) {
  // A 4096 x 4096 TIFF of noise: 48 MB of file read whole (a std::vector),
  // then 48 MB of picture, then libtiff's buffers.
  PixelImage picture;
  picture.SetSize(4096, 4096);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < std::size_t{3} * 4096 * 4096; ++i) {
    noise = noise * 1664525u + 1013904223u;
    picture.Data()[i] = static_cast<std::uint8_t>(noise >> 24);
  }
  std::vector<std::uint8_t> tiff = EncodePicture(picture, PictureFormat::kTiff);
  const std::string path = (folder_ / "big.tif").string();
  WriteFileReplacing(path, tiff);
  EXPECT_EQ(LoadInLimitedChild(path, rlim_t{20} << 20), kRefusedWithReason);  // the file does not fit
  EXPECT_EQ(LoadInLimitedChild(path, rlim_t{70} << 20), kRefusedWithReason);  // the picture does not
  const int tight = LoadInLimitedChild(path, rlim_t{110} << 20);
  EXPECT_TRUE(tight == kDecoded || tight == kRefusedWithReason) << tight;
  EXPECT_EQ(LoadInLimitedChild(path, rlim_t{300} << 20), kDecoded);
}

TEST(DecodeBudget, PixelsAllowedGrowWithTheFileUpToTheLimit) {
  EXPECT_EQ(PixelBudget(10, kJpegPixelsPerByte, PixelImage::kMaxPixels), kPixelsAtAnySize);
  EXPECT_EQ(PixelBudget(std::uint64_t{1} << 20, kJpegPixelsPerByte, PixelImage::kMaxPixels), PixelImage::kMaxPixels);
  EXPECT_EQ(PixelBudget(std::uint64_t{1} << 16, kJpegPixelsPerByte, PixelImage::kMaxPixels), std::int64_t{1} << 26);
  EXPECT_EQ(PixelBudget(~std::uint64_t{0}, kJpegPixelsPerByte, 1000), 1000);  // the caller's limit stays the limit
}

TEST(DecodeBudget, ARefusedPictureNamesItsSizeAndTheFileSize) {
  try {
    CheckDeclaredPixels("JPEG", 16384, 16384, 700, kJpegPixelsPerByte, PixelImage::kMaxPixels);
    FAIL() << "not refused";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOutOfMemory);
    EXPECT_NE(error.Detail().find("16384 x 16384"), std::string::npos) << error.Detail();
    EXPECT_NE(error.Detail().find("700 bytes"), std::string::npos) << error.Detail();
  }
}

TEST(DecodeBudget, LargePicturesAreAllowedFewerScans) {
  EXPECT_EQ(MaxScansFor(640 * 480), kMaxScans);
  EXPECT_EQ(MaxScansFor(PixelImage::kMaxPixels), kFewScans);
  EXPECT_LT(MaxScansFor(std::int64_t{1} << 26), kMaxScans);
}

}  // namespace
}  // namespace quorvel
