// Picture memory: large pictures on 2 MiB boundaries advised for huge
// pages, and a block reused, not allocated again, when a picture fits in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/picture_memory.h"
#include "core/pixel_image.h"

namespace quorvel {
namespace {

constexpr std::uintptr_t kTwoMiB = std::uintptr_t{2} << 20;

// The flags of the mapping of this process that holds address, from
// /proc/self/smaps; empty when it cannot be told.
std::string MappingFlags(const void* address) {
  // A mapping's header line, "start-end" in hexadecimal, comes before its fields, so inside
  // remembers whether the VmFlags line met later belongs to the address.
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    // The dash tells headers from fields: "AnonHugePages:" also starts with a hexadecimal digit,
    // but no '-' follows it.
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

bool IsBlack(const PixelImage& picture) {
  // Counts whole rows by their stride, so any padding bytes must be zero too.
  const std::size_t bytes = static_cast<std::size_t>(picture.Stride() * picture.Height());
  for (std::size_t i = 0; i < bytes; ++i) {
    if (picture.Data()[i] != 0) return false;
  }
  return true;
}

TEST(PictureMemory, LargePicturesStartOnTwoMiBAndAreAdvisedForHugePages) {
  PixelImage picture;
  picture.SetSize(2000, 1000);  // 6 MB
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(picture.Data()) % kTwoMiB, 0u);
  const std::string flags = MappingFlags(picture.Data());
  if (flags.empty()) GTEST_SKIP() << "no /proc/self/smaps to read the advice from";
  // "hg" is the kernel's mark for memory advised with MADV_HUGEPAGE.
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(PictureMemory, APictureThatFitsKeepsItsMemoryAndComesOutBlack) {
  PixelImage picture;
  picture.SetSize(2000, 1000);
  const std::uint8_t* block = picture.Data();
  // Dirties the block, so that reusing it without clearing would show in the IsBlack check.
  std::memset(picture.Data(), 0x5A, 100);

  picture.SetSize(1999, 1000);
  EXPECT_EQ(picture.Data(), block);
  EXPECT_TRUE(IsBlack(picture));

  PixelImage smaller;
  smaller.SetSize(1990, 1000);
  // One marked pixel proves that CopyFrom brought the contents over while keeping the old block.
  smaller.SetPixel(3, 3, 0x010203);
  picture.CopyFrom(smaller);
  EXPECT_EQ(picture.Data(), block);
  EXPECT_EQ(picture.Pixel(3, 3), 0x010203u);
}

TEST(PictureMemory, AGivenBackBlockServesTheNextPictureThatFits) {
  const std::uint8_t* block = nullptr;
  {
    PixelImage gone;
    gone.SetSize(3000, 1000);
    std::memset(gone.Data(), 0x77, static_cast<std::size_t>(gone.Stride() * gone.Height()));
    // Once gone is destroyed this pointer may only be compared, not read through. No other picture
    // may be made before next, or it could take the block first.
    block = gone.Data();
  }
  PixelImage next;
  next.SetSize(3000, 1000);
  EXPECT_EQ(next.Data(), block);
  EXPECT_TRUE(IsBlack(next));
}

TEST(PictureMemory, SmallBlocksAreExactAndZeroed) {
  const PictureMemory none(0, PictureMemory::Content::kZeroed);
  EXPECT_EQ(none.Data(), nullptr);
  const PictureMemory small(1000, PictureMemory::Content::kZeroed);
  ASSERT_NE(small.Data(), nullptr);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(small.Data()[i], 0);
  EXPECT_TRUE(small.Fits(1000));
  // A block serves sizes from half its own up to all of it: 500 of 1000 fits, 499 does not, so a
  // small picture does not hold on to a much larger block.
  EXPECT_TRUE(small.Fits(500));
  EXPECT_FALSE(small.Fits(499));
  EXPECT_FALSE(small.Fits(1001));
}

}  // namespace
}  // namespace quorvel
