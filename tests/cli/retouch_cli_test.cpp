// quorvel-cli retouch, run as a program: its output against the window's
// sequence computed here with the literal rendering.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "random_picture.h"
#include "core/file_io.h"
#include "formats/exif_orientation.h"
#include "formats/picture_files.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/roviv_bitmap.h"
#include "random_picture.h"
#include "reference_render.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The macro is a string literal, and wrapping it in std::string makes the + a string join. The
// sample is shared by the tests and read in place; a test that puts the input itself at risk
// copies it into its own folder first.
const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";

// Gives each test a folder that starts empty and is gone afterwards. Several tests assert that
// out.bmp does not exist, so a file left by an earlier test would make them fail.
class RetouchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test programs running at the same time apart. Tests within one process
    // reuse the same name one after another, which works because TearDown removes the folder.
    folder_ = fs::temp_directory_path() / ("quorvel_retouch_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the links made in
  // these tests are no danger to their targets.
  void TearDown() override { fs::remove_all(folder_); }

  // Runs quorvel-cli retouch with the arguments; returns the exit status
  // and keeps standard error in errors_.
  // limits: shell commands run before (such as ulimit).
  int Run(const std::string& arguments, const std::string& limits = "") {
    testing::CliRunOptions options;
    options.limits = limits;
    const testing::CliRun run = testing::RunCli("retouch " + arguments, options);
    // Each run replaces the text of the one before, so a test must check errors_ before it calls
    // Run again.
    errors_ = run.errors;
    return run.status;
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
  std::string errors_;
};

// One command line and the positions it must amount to. The numbers repeat what options says, or
// give the default where it says nothing: the first case names no position, so 0, 100, 100 and 80
// are what the program has to use by itself.
struct RetouchCase {
  std::string options;
  int shade, whiten, contrast, pupil;
  // True when the expected mask is white everywhere; otherwise it is built from the dark spots of
  // the photo, with the threshold taken from pupil.
  bool whole;
};

TEST_F(RetouchCli, OutputIsTheWindowsRendering) {
  const RetouchCase cases[] = {
      {"--eyes spots", 0, 100, 100, 80, false},
      {"--eyes spots --shade -300 --whiten 20 --contrast -50 --pupil 120", -300, 20, -50, 120, false},
      // The whole-picture whitening: the same bytes as before the skin
      // had a mask of its own.
      {"--whole --whiten-area all --shade 150 --contrast 37", 150, 100, 37, 80, true},
  };
  PixelImage original;
  LoadPictureFile(original, kPortrait);
  original.ConvertTo24Bits();
  for (const RetouchCase& c : cases) {
    SCOPED_TRACE(c.options);
    // out.bmp and mask.bmp stay in the folder from case to case. Stopping here on a failed run
    // keeps the previous case's files from being compared with this case's expectation.
    ASSERT_EQ(Run(kPortrait + " " + Path("out.bmp") + " --mask-out " + Path("mask.bmp") + " " + c.options), 0)
        << errors_;
    PixelImage mask, expected, written, written_mask;
    // The copy only gives the mask the photo's size and pixel format; one of the two branches
    // below then fills in its contents.
    mask.CopyFrom(original);
    if (c.whole)
      FillGray(mask, 255);
    else
      BuildEyeMask(mask, original, DarknessThreshold(c.pupil));
    expected.CopyFrom(original);
    reference::LiteralRenderResult(expected, original, mask, ParametersFromSliders(c.shade, c.whiten, c.contrast));
    LoadPictureFile(written, Path("out.bmp"));
    // The comparison is about pixels, not about the depth the program chose for its file, so what
    // is read back is brought to the same 24 bits as the expected pictures.
    written.ConvertTo24Bits();
    LoadPictureFile(written_mask, Path("mask.bmp"));
    written_mask.ConvertTo24Bits();
    EXPECT_TRUE(testing::SamePixels(written, expected));
    EXPECT_TRUE(testing::SamePixels(written_mask, mask));
  }
}

// --no-curves leaves out both tone curves: the output is the shading alone,
// and with no shading it is the photo itself, at either scale.
TEST_F(RetouchCli, NoCurvesLeavesOnlyTheEdgeShading) {
  PixelImage original;
  LoadPictureFile(original, kPortrait);
  original.ConvertTo24Bits();
  PixelImage mask, expected, written;
  mask.CopyFrom(original);
  // The command below gives no --pupil, so the expected mask uses the slider's start position.
  BuildEyeMask(mask, original, DarknessThreshold(kPupilSlider.start));
  expected.CopyFrom(original);
  RenderParameters parameters = ParametersFromSliders(-200, 40, -30);
  // Whitening 40 and contrast -30 are still passed on both sides, so the comparison shows that
  // --no-curves overrides positions that were given explicitly.
  parameters.tone_curves = false;
  reference::LiteralRenderResult(expected, original, mask, parameters);
  ASSERT_EQ(
      Run(kPortrait + " " + Path("out.bmp") + " --eyes spots --no-curves --shade -200 --whiten 40 --contrast -30"), 0)
      << errors_;
  LoadPictureFile(written, Path("out.bmp"));
  EXPECT_TRUE(testing::SamePixels(written, expected));
  // Without this check the test would also pass if both renderings had left the photo untouched.
  EXPECT_FALSE(testing::SamePixels(written, original)) << "the shading changes the photo";

  // A photo above 800 px is retouched at the working scale.
  PixelImage large;
  testing::FillRandom(large, 1200, 900, 7);
  SavePictureFile(large, Path("large.bmp"));
  for (const std::string& picture : {kPortrait, Path("large.bmp")}) {
    SCOPED_TRACE(picture);
    // No --shade is given, so shading stays at 0 and the choice of mask cannot matter. Whitening
    // and contrast are at their lowest positions, where a curve applied by mistake would show.
    ASSERT_EQ(Run(picture + " " + Path("out.bmp") + " --no-curves --whiten 20 --contrast -50"), 0) << errors_;
    PixelImage input;
    LoadPictureFile(input, picture);
    LoadPictureFile(written, Path("out.bmp"));
    EXPECT_TRUE(testing::SamePixels(written, input));
  }
}

TEST_F(RetouchCli, PositionsOutsideTheirRangeAreUsageErrors) {
  // The numeric cases lie one step outside a limit, such as 301 for a range ending at 300. "8x"
  // checks that a number followed by other text is refused rather than read as 8.
  const std::pair<std::string, std::string> cases[] = {
      {"--shade 301", "--shade には -300..300 の整数を指定します ('301' は不可)"},
      {"--shade -301", "--shade には -300..300 の整数を指定します ('-301' は不可)"},
      {"--whiten 19", "--whiten には 20..100 の整数を指定します ('19' は不可)"},
      {"--contrast 101", "--contrast には -50..100 の整数を指定します ('101' は不可)"},
      {"--pupil 256", "--pupil には 0..255 の整数を指定します ('256' は不可)"},
      {"--pupil 8x", "--pupil には 0..255 の整数を指定します ('8x' は不可)"},
      {"--pupil", "--pupil には値が必要です"},
      {"--brightness 3", "'--brightness' というオプションはありません"},
      {"--scale big", "--scale には auto, native のどれかを指定します ('big' は不可)"},
  };
  for (const auto& [options, message] : cases) {
    // Status 2 stands for a wrong command line, as opposed to 1 for a file that cannot be
    // processed.
    EXPECT_EQ(Run(kPortrait + " " + Path("out.bmp") + " " + options), 2) << options;
    EXPECT_NE(errors_.find(message), std::string::npos) << options << ": " << errors_;
    // Checked after each case, so a file written despite the error is reported with the options
    // that caused it.
    EXPECT_FALSE(fs::exists(Path("out.bmp"))) << options;
  }
  EXPECT_EQ(Run(kPortrait), 2);
}

TEST_F(RetouchCli, UnreadableInputFailsWithoutWriting) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(Path("broken.bmp")) << "not a bitmap";
  EXPECT_EQ(Run(Path("broken.bmp") + " " + Path("out.bmp")), 1);
  EXPECT_FALSE(errors_.empty());
  EXPECT_EQ(Run(Path("missing.bmp") + " " + Path("out.bmp")), 1);
  EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

TEST_F(RetouchCli, AnOutputOrMaskThatIsAnotherOfTheFilesIsRefused) {
  fs::copy_file(kPortrait, Path("in.bmp"));
  fs::create_directory(Path("sub"));
  // A relative link target is resolved from the link's own folder, so this leads to the copy made
  // above wherever the test was started.
  fs::create_symlink("in.bmp", Path("link.bmp"));
  // A hard link has no target to follow: both names are equally the file. Comparing resolved paths
  // would miss it; only the identity of the file itself gives it away.
  fs::create_hard_link(Path("in.bmp"), Path("hard.bmp"));
  fs::create_symlink("out.bmp", Path("out-link.bmp"));  // dangling until out.bmp is written
  const std::pair<std::string, std::string> cases[] = {
      {"in.bmp in.bmp", "OUTPUT 'in.bmp' は INPUT 'in.bmp' と同じファイルです"},
      {"in.bmp sub/../in.bmp", "OUTPUT 'sub/../in.bmp' は INPUT 'in.bmp' と同じファイルです"},
      {"in.bmp link.bmp", "OUTPUT 'link.bmp' は INPUT 'in.bmp' と同じファイルです"},
      {"in.bmp hard.bmp", "OUTPUT 'hard.bmp' は INPUT 'in.bmp' と同じファイルです"},
      {"in.bmp out.bmp --mask-out " + Path("out.bmp"),
       "--mask-out '" + Path("out.bmp") + "' は OUTPUT 'out.bmp' と同じファイルです"},
      {"in.bmp out.bmp --mask-out out-link.bmp", "--mask-out 'out-link.bmp' は OUTPUT 'out.bmp' と同じファイルです"},
      {"in.bmp out.bmp --mask-out ./hard.bmp", "--mask-out './hard.bmp' は INPUT 'in.bmp' と同じファイルです"},
  };
  for (const auto& [arguments, message] : cases) {
    // The cd makes the relative names resolve inside the test folder, and lets the messages be
    // checked with the names exactly as typed. It also sets a relative out.bmp against the
    // absolute path of the same file in the mask case.
    EXPECT_EQ(Run(arguments, "cd " + folder_.string() + " &&"), 2) << arguments;
    EXPECT_NE(errors_.find(message), std::string::npos) << arguments << ": " << errors_;
    EXPECT_FALSE(fs::exists(Path("out.bmp"))) << arguments;
  }
  EXPECT_EQ(fs::file_size(Path("in.bmp")), fs::file_size(kPortrait));
}

TEST_F(RetouchCli, AnEmptyInputIsAFailureThatKeepsTheOutput) {
  std::ofstream(Path("empty.bmp")).close();
  // Four bytes that are no picture; the size check at the end relies on that length.
  std::ofstream(Path("out.bmp")) << "keep";
  EXPECT_EQ(Run(Path("empty.bmp") + " " + Path("out.bmp")), 1);
  EXPECT_EQ(errors_, "quorvel-cli: " + Path("empty.bmp") + ": ファイルに画像がありません (空のファイルです)\n");
  EXPECT_EQ(fs::file_size(Path("out.bmp")), 4u);
}

TEST_F(RetouchCli, PhotoIsRetouchedUprightAndKeepsItsMetadata) {
  // The portrait stored as a camera held sideways would: turned a quarter
  // anticlockwise, with EXIF orientation 6, an XMP packet and a profile.
  PixelImage upright;
  LoadPictureFile(upright, kPortrait);
  PixelImage stored;
  stored.SetSize(upright.Height(), upright.Width());
  for (int y = 0; y < upright.Height(); ++y) {
    // Pixel (x, y) moves to (y, width - 1 - x). The top right corner (width - 1, 0) lands at (0,
    // 0), and the top left one at (0, width - 1), the bottom left: a quarter turn anticlockwise.
    for (int x = 0; x < upright.Width(); ++x) stored.SetPixel(y, upright.Width() - 1 - x, upright.Pixel(x, y));
  }
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  stored.SetMetadata({PictureFormat::kBmp,
                      false,
                      ExifWithOnlyOrientation(6),
                      {xmp.begin(), xmp.end()},
                      std::vector<std::uint8_t>(300, 7)});
  WriteFileReplacing(Path("photo.jpg"), EncodePicture(stored, PictureFormat::kJpeg));

  // The PNG is lossless and serves for the exact pixel comparison; the JPEG from the next run
  // serves for the metadata.
  ASSERT_EQ(Run(Path("photo.jpg") + " " + Path("out.png") + " --shade -150 --eyes spots"), 0) << errors_;
  ASSERT_EQ(Run(Path("photo.jpg") + " " + Path("out.jpg") + " --shade -150 --quality 80 --eyes spots"), 0) << errors_;

  PixelImage original;
  // JPEG changes the pixels, so the expected result has to start from the decoded photo, as the
  // program does, and not from the portrait.
  LoadPictureFile(original, Path("photo.jpg"));
  ASSERT_EQ(original.Width(), upright.Width());
  // Upright again: close to the portrait (a quarter turn would be far).
  long long difference = 0;
  for (int y = 0; y < upright.Height(); ++y) {
    for (int i = 0; i < upright.Stride(); ++i) difference += std::abs(original.Row(y)[i] - upright.Row(y)[i]);
  }
  // The sum is divided by the number of row bytes as integers, so the mean difference per byte
  // must be below 4; a mean of 3.9 still passes.
  EXPECT_LT(difference / (upright.Stride() * upright.Height()), 4);
  PixelImage mask, expected, written;
  mask.CopyFrom(original);
  BuildEyeMask(mask, original, DarknessThreshold(kPupilSlider.start));
  expected.CopyFrom(original);
  reference::LiteralRenderResult(expected, original, mask,
                                 ParametersFromSliders(-150, kWhitenSlider.start, kContrastSlider.start));
  LoadPictureFile(written, Path("out.png"));
  EXPECT_TRUE(testing::SamePixels(written, expected));

  PixelImage written_jpeg;
  LoadPictureFile(written_jpeg, Path("out.jpg"));
  EXPECT_EQ(written_jpeg.Width(), upright.Width());
  // The pixels are written upright, so the orientation must become 1. Keeping 6 would make a
  // viewer turn the picture a second time.
  EXPECT_EQ(written_jpeg.GetMetadata().exif, ExifWithOnlyOrientation(1));
  EXPECT_EQ(written_jpeg.GetMetadata().xmp, stored.GetMetadata().xmp);
  EXPECT_EQ(written_jpeg.GetMetadata().icc, stored.GetMetadata().icc);
}

// Where no thread can be started (its stack would not fit the address
// space), the filters run on the calling thread: the same bytes, no
// failure. (That a failure of any other kind is a message and status 1 is
// tested on the reporting itself, in the command line's tests.)
TEST_F(RetouchCli, NoThreadToBeHadStillRetouchesTheSame) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the filters run on one thread here";
  // The limit is raised in a shell of its own, so this only tries it out and leaves the test
  // process as it was.
  if (std::system("ulimit -s 2000000 2>/dev/null") != 0) GTEST_SKIP() << "the stack limit cannot be raised";
  // Both limits are in KiB. A new thread's stack takes its default size from the stack limit,
  // about 2 GB here, which cannot fit in an address space of about 1 GB.
  const std::string limits = "ulimit -v 1000000 && ulimit -s 2000000 &&";
  ASSERT_EQ(Run(kPortrait + " " + Path("threads.bmp") + " --shade -200 --eyes spots"), 0) << errors_;
  EXPECT_EQ(Run(kPortrait + " " + Path("out.bmp") + " --shade -200 --eyes spots", limits), 0) << errors_;
  // Falling back to one thread is not reported to the user, not even as a warning.
  EXPECT_EQ(errors_, "");
  PixelImage with_threads, without;
  LoadPictureFile(with_threads, Path("threads.bmp"));
  LoadPictureFile(without, Path("out.bmp"));
  EXPECT_TRUE(testing::SamePixels(with_threads, without));
}

}  // namespace
}  // namespace quorvel
