// Hostile picture files, each decoded in a child process whose address
// space is limited to what the budget promises: every one must end with a
// picture or with the platform's own error naming why, never with an
// exception escaping, a crash, or the limit hit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/decode_budget.h"
#include "platform/pixel_image.h"
#include "platform/platform_error.h"
#include "tests/platform/hostile_pictures.h"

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

// Loads the file in a child under the limit and returns how it ended.
int LoadInLimitedChild(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
    try {
      PixelImage picture;
      picture.LoadFromFile(path);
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
    EXPECT_EQ(error.what(), messages::OutOfMemory());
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
