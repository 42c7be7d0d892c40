// The BMP writer: exact bytes of what it writes, what it keeps of the file
// a picture came from, and saving that never destroys an existing file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "bmp_test_support.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

using test::BmpBuilder;

// Joins the parts in the order given, so an expected file can be written one header field or pixel
// row at a time.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Gives the low bytes of the value, least significant first, through PutLe: Le(78, 4) is 78, 0, 0,
// 0.
std::vector<std::uint8_t> Le(std::uint64_t value, int bytes) {
  std::vector<std::uint8_t> out;
  test::PutLe(out, value, bytes);
  return out;
}

TEST(BmpWriter, ThreeByTwoPictureExactBytesWithRowPadding) {
  // A colour value holds blue in its high byte, so 0x030201 is stored as the bytes 3, 2, 1. Three
  // pixels take 9 bytes and are padded to 12, so two rows make 24 bytes, and with the 54 header
  // bytes the file size field is 78.
  PixelImage image;
  image.SetSize(3, 2);
  image.SetPixel(0, 0, 0x030201);
  image.SetPixel(2, 0, 0x060504);
  image.SetPixel(1, 1, 0x090807);
  const std::vector<std::uint8_t> expected = Concat({
      {'B', 'M'},
      Le(78, 4),
      Le(0, 4),
      Le(54, 4),  // file header
      Le(40, 4),
      Le(3, 4),
      Le(2, 4),
      Le(1, 2),
      Le(24, 2),
      Le(0, 4),  // size, planes, depth, no compression
      Le(24, 4),
      Le(0, 4),
      Le(0, 4),
      Le(0, 4),
      Le(0, 4),                              // image size, resolution, colours
      {0, 0, 0, 9, 8, 7, 0, 0, 0, 0, 0, 0},  // bottom row, then 3 zero bytes
      {3, 2, 1, 0, 0, 0, 6, 5, 4, 0, 0, 0},  // top row
  });
  EXPECT_EQ(EncodeBmp(image), expected);
}

TEST(BmpWriter, EmptyPictureWritesNothing) { EXPECT_TRUE(EncodeBmp(PixelImage()).empty()); }

// A 24-bit file laid out exactly as the writer lays it out.
BmpBuilder WriterShaped24Bit(std::int32_t width, std::int32_t height) {
  // The image size has to be filled in because the writer emits it; left at the builder's default
  // of 0, the round trip could not match byte for byte.
  BmpBuilder file;
  file.width = width;
  file.height = height;
  // A negative height marks a top-down file, but the row count is its absolute value.
  const std::int32_t rows = height < 0 ? -height : height;
  // Rounds the row up to a multiple of 4 bytes: width 1 gives (3 + 3) / 4 * 4 = 4, width 5 gives
  // 18 / 4 * 4 = 16.
  const std::uint32_t stride = (3 * static_cast<std::uint32_t>(width) + 3) / 4 * 4;
  file.image_size = stride * static_cast<std::uint32_t>(rows);
  // Pixel bytes follow a pattern that wraps at 256, while padding stays zero because the writer
  // pads with zeros.
  for (std::uint32_t i = 0; i < file.image_size; ++i)
    file.pixels.push_back(i % stride < 3u * static_cast<std::uint32_t>(width) ? static_cast<std::uint8_t>(i * 37 + 11)
                                                                              : 0);
  return file;
}

TEST(BmpWriter, TwentyFourBitFilesRoundTripByteForByte) {
  for (std::int32_t height : {3, -3}) {  // bottom-up, top-down
    // Widths 1 to 5 need 1, 2, 3, 0 and 1 padding bytes, so each possible padding length occurs.
    for (std::int32_t width : {1, 2, 3, 4, 5}) {
      const std::vector<std::uint8_t> original = WriterShaped24Bit(width, height).Bytes();
      EXPECT_EQ(EncodeBmp(DecodeBmp(original)), original) << width << " x " << height;
    }
  }
}

TEST(BmpWriter, CoreHeaderFileRoundTripsByteForByte) {
  BmpBuilder file;
  file.header_size = 12;
  file.width = 3;
  file.height = 2;
  // Two rows of 9 pixel bytes and 3 zero bytes each; the 12-byte header has no image size field to
  // set.
  file.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  const std::vector<std::uint8_t> original = file.Bytes();
  EXPECT_EQ(EncodeBmp(DecodeBmp(original)), original);
}

TEST(BmpWriter, PaletteFileKeepsItsColourTable) {
  BmpBuilder file;
  file.bits = 8;
  file.width = 3;
  file.height = 2;
  file.colors_used = 3;
  // Entries are blue, green, red and a reserved byte. The 99s show whether the reserved byte is
  // copied or cleared.
  file.palette = {10, 20, 30, 99, 40, 50, 60, 99, 70, 80, 90, 99};
  file.pixels = {0, 1, 2, 0, 2, 2, 1, 0};
  const PixelImage picture = DecodeBmp(file.Bytes());
  const std::vector<std::uint8_t> written = EncodeBmp(picture);

  const std::vector<std::uint8_t> expected = Concat({
      {'B', 'M'},
      Le(14 + 40 + 12 + 24, 4),
      Le(0, 4),
      Le(14 + 40 + 12, 4),
      Le(40, 4),
      Le(3, 4),
      Le(2, 4),
      Le(1, 2),
      Le(24, 2),
      Le(0, 4),
      Le(24, 4),
      Le(0, 4),
      Le(0, 4),
      Le(3, 4),
      Le(0, 4),
      {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0},  // the table again, reserved bytes zero
      {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0},  // bottom row: indices 0 1 2
      {70, 80, 90, 70, 80, 90, 40, 50, 60, 0, 0, 0},  // top row: indices 2 2 1
  });
  EXPECT_EQ(written, expected);

  // Read back, it is a 24-bit file: its table is not written again.
  const PixelImage again = DecodeBmp(written);
  EXPECT_EQ(again.BitsPerPixel(), 24);
  // The third pixel of the top row had index 1, the entry 40, 50, 60, which is 0x28, 0x32, 0x3C.
  EXPECT_EQ(again.Pixel(2, 0), 0x28323Cu);
  // The difference of 12 bytes is the three 4-byte table entries.
  EXPECT_EQ(EncodeBmp(again).size(), written.size() - 12);
}

TEST(BmpWriter, OnlyTwentyFourBitTopDownStaysTopDownAndCoreDropsTheTable) {
  BmpBuilder sixteen;
  sixteen.bits = 16;
  sixteen.width = 1;
  sixteen.height = -2;
  sixteen.pixels = {0x1F, 0, 0, 0, 0, 0x7C, 0, 0};  // blue on top, red below
  const std::vector<std::uint8_t> written = EncodeBmp(DecodeBmp(sixteen.Bytes()));
  // Byte 22 is the low byte of the height, after the 14-byte file header, the header size and the
  // width. A height kept at -2 would put 0xFE here.
  EXPECT_EQ(written[22], 2);  // height +2: bottom row first
  const PixelImage again = DecodeBmp(written);
  EXPECT_EQ(again.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(again.Pixel(0, 1), 0x0000FFu);

  BmpBuilder core8;
  core8.header_size = 12;
  core8.bits = 8;
  core8.width = 1;
  core8.height = 1;
  // With the 12-byte header a table entry has 3 bytes and no reserved one, so byte 3 is the blue
  // of entry 1, the entry the single pixel uses.
  core8.palette.assign(3 * 256, 0);
  core8.palette[3] = 0x7F;
  core8.pixels = {1, 0, 0, 0};
  const std::vector<std::uint8_t> core_written = EncodeBmp(DecodeBmp(core8.Bytes()));
  // File header, core header and one padded row: nothing is left for a table.
  EXPECT_EQ(core_written.size(), 14u + 12 + 4);
  EXPECT_EQ(core_written[14], 12);
  EXPECT_EQ(DecodeBmp(core_written).Pixel(0, 0), 0x7F0000u);
}

TEST(BmpWriter, EveryGoodCorpusFileSurvivesWriteAndReadBack) {
  for (const auto& entry : std::filesystem::directory_iterator(test::CorpusFile("g"))) {
    PixelImage picture;
    LoadPictureFile(picture, entry.path().string());
    const PixelImage again = DecodeBmp(EncodeBmp(picture));
    // The sizes must match before the memcmp, which reads as many bytes from both pictures as the
    // first one holds.
    ASSERT_EQ(again.Width(), picture.Width()) << entry.path();
    ASSERT_EQ(again.Height(), picture.Height()) << entry.path();
    EXPECT_EQ(0, std::memcmp(again.Data(), picture.Data(), picture.Stride() * picture.Height())) << entry.path();
  }
}

PixelImage SmallPicture(ColorValue color) {
  PixelImage picture;
  picture.SetSize(5, 3);
  picture.SetPixel(4, 2, color);
  return picture;
}

// Turns a PlatformError into its text so that tests can compare the exact message; any other
// exception escapes and fails the test.
std::string SaveOutcome(const PixelImage& picture, const std::string& file_name) {
  try {
    SavePictureFile(picture, file_name);
  } catch (const PlatformError& error) {
    return error.what();
  }
  return "saved";
}

TEST(BmpFile, SaveThenLoadGivesThePictureBack) {
  const test::ScratchFolder folder;
  const std::string name = (folder / "picture without ending").string();
  SavePictureFile(SmallPicture(0x123456), name);
  PixelImage loaded;
  LoadPictureFile(loaded, name);
  EXPECT_EQ(loaded.Pixel(4, 2), 0x123456u);
  // Listing the whole folder also shows that saving left no helper file beside the picture.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture without ending"});
}

TEST(BmpFile, SavingAnEmptyPictureLeavesAZeroByteFile) {
  const test::ScratchFolder folder;
  const auto path = folder / "empty.bmp";
  // The file starts with 3 bytes, so a save that skipped writing because there is nothing to
  // encode would be noticed.
  test::WriteBytes(path, {1, 2, 3});
  SavePictureFile(PixelImage(), path.string());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(BmpFile, SaveIntoAMissingFolderCannotCreate) {
  const test::ScratchFolder folder;
  const std::string name = (folder / "no such folder" / "out.bmp").string();
  EXPECT_EQ(SaveOutcome(SmallPicture(1), name), "ファイル " + name + " を作成できません");
  // Here the target is itself a folder, which must give the same message as a missing parent.
  EXPECT_EQ(SaveOutcome(SmallPicture(1), folder.path().string()),
            "ファイル " + folder.path().string() + " を作成できません");
  EXPECT_TRUE(folder.Names().empty());
}

TEST(BmpFile, WritingToAFullDeviceIsAStreamWriteError) {
  // The device opens normally and fails each write with "no space", so the error must come from
  // writing and not from creating.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(SaveOutcome(SmallPicture(1), "/dev/full"), "ストリームへの書き込みエラー");
}

TEST(BmpFile, FailedWriteLeavesTheExistingFileAndNoTemporaryFile) {
  const test::ScratchFolder folder;
  const auto path = folder / "keep.bmp";
  const std::vector<std::uint8_t> old_content(100, 0xAB);
  // Written before the limit is lowered, since these 100 bytes would exceed it too.
  test::WriteBytes(path, old_content);

  // Writes beyond 64 bytes fail (EFBIG) while the limit is in force.
  PixelImage big;
  big.SetSize(64, 64);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges. The 64 x
  // 64 picture needs 54 + 64 * 192 = 12342 bytes and is sure to hit it.
  small.rlim_cur = 64;
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string outcome = SaveOutcome(big, path.string());
  // The limit covers the whole process, so it is lifted before the checks, whose own output could
  // otherwise be cut off.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(outcome, "ストリームへの書き込みエラー");
  EXPECT_EQ(test::ReadBytes(path), old_content);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.bmp"});
}

TEST(BmpFile, ReplacingAFileKeepsItsPermissions) {
  const test::ScratchFolder folder;
  const auto path = folder / "shared.bmp";
  test::WriteBytes(path, {0});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  SavePictureFile(SmallPicture(2), path.string());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const auto fresh = folder / "fresh.bmp";
  // A fixed umask makes the expected mode independent of the environment: 0666 without 022 is
  // 0644.
  const mode_t mask = umask(022);
  SavePictureFile(SmallPicture(2), fresh.string());
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(BmpFile, AReadOnlyFileIsNotReplaced) {
  // Permission bits do not stop root, so the save would not be refused.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const test::ScratchFolder folder;
  const auto path = folder / "read-only.bmp";
  test::WriteBytes(path, {7});
  // The folder stays writable, so the system would allow a rename over this file; the refusal has
  // to come from the file's own mode.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(SaveOutcome(SmallPicture(1), path.string()), "ファイル " + path.string() + " を作成できません");
  EXPECT_EQ(test::ReadBytes(path), std::vector<std::uint8_t>{7});
}

TEST(BmpFile, SavingThroughASymbolicLinkReplacesTheFileItNames) {
  const test::ScratchFolder folder;
  const auto real = folder / "real.bmp";
  const auto link = folder / "link.bmp";
  test::WriteBytes(real, {0});
  std::filesystem::create_symlink(real, link);
  SavePictureFile(SmallPicture(0x0A0B0C), link.string());
  // Renaming a new file onto the link's path would turn the link into a plain file and leave the
  // real one unchanged, so both are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  PixelImage loaded;
  LoadPictureFile(loaded, real.string());
  EXPECT_EQ(loaded.Pixel(4, 2), 0x0A0B0Cu);
}

}  // namespace
}  // namespace quorvel
