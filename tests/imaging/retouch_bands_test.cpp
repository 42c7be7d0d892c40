// quorvel-cli retouch band by band against the same retouch with the
// picture held whole (--band-rows 0): the same bytes, status and messages,
// for every way a file can be read or written in bands and for the files
// that fall back to the whole picture.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_run.h"
#include "core/pixel_image.h"
#include "enlarged_portrait.h"
#include "formats/exif_orientation.h"
#include "formats/picture_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;


std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}


class RetouchBands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quorvel_bands_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  struct Outcome {
    int status;
    std::string errors;
    std::string bytes;
  };

  // quorvel-cli retouch input output with the arguments; limits: shell
  // commands run before it (such as ulimit).
  Outcome Run(const std::string& input, const std::string& output, const std::string& arguments,
              const std::string& limits = "") {
    testing::CliRunOptions options;
    options.limits = limits;
    const testing::CliRun run = testing::RunCli(
        "retouch " + testing::ShellQuoted(Path(input)) + " " + testing::ShellQuoted(Path(output)) + " " + arguments,
        options);
    Outcome outcome{run.status, run.errors, ReadBytes(Path(output))};
    // The messages name the output; the two runs' outputs differ in name.
    for (std::size_t at; (at = outcome.errors.find(output)) != std::string::npos;)
      outcome.errors.replace(at, output.size(), "OUTPUT");
    return outcome;
  }

  // Retouches input in bands, whole (retouched where it lies) and whole
  // with the full-size mask written too (the result a picture of its own),
  // into outputs named after extension; expects the same outcome.
  void ExpectBandsAsWhole(const std::string& input, const std::string& extension, const std::string& arguments,
                          int status = 0) {
    SCOPED_TRACE(input + " -> " + extension + " " + arguments);
    const Outcome bands = Run(input, "bands." + extension, arguments);
    const Outcome whole = Run(input, "whole." + extension, arguments + " --band-rows 0");
    const Outcome with_mask = Run(input, "mask." + extension, arguments + " --mask-out '" + Path("used_mask.bmp") + "'");
    EXPECT_EQ(bands.status, status) << bands.errors;
    for (const Outcome* other : {&whole, &with_mask}) {
      EXPECT_EQ(bands.status, other->status);
      EXPECT_EQ(bands.errors, other->errors);
      EXPECT_TRUE(bands.bytes == other->bytes) << "the band-by-band output differs from the whole-picture one";
    }
    EXPECT_FALSE(bands.bytes.empty());
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(RetouchBands, EveryFormatShapeAndMaskGivesTheWholePicturesBytes) {
  // 1203 rows: no band size divides them; above the detail copy's size,
  // so the faces are looked for in its reduction.
  const PixelImage portrait = testing::EnlargedPortrait(2301, 1203);
  SavePictureFile(portrait, Path("bottom_up.bmp"));
  PixelImage top_down;
  top_down.CopyFrom(portrait);
  FileFacts facts;
  facts.top_down = true;
  top_down.SetFacts(facts);
  SavePictureFile(top_down, Path("top_down.bmp"));
  SavePictureFile(portrait, Path("photo.jpg"), EncodeOptions{90});
  SavePictureFile(portrait, Path("photo.png"));
  PixelImage with_alpha;
  with_alpha.CopyFrom(portrait);
  with_alpha.AddAlpha();
  with_alpha.Alpha()[5] = 17;
  SavePictureFile(with_alpha, Path("alpha.png"));
  PixelImage turned;
  turned.CopyFrom(portrait);
  turned.SetMetadata({PictureFormat::kBmp, false, ExifWithOnlyOrientation(6), {}, {}});
  SavePictureFile(turned, Path("turned.jpg"));
  // Files that end early: the same rows kept and the same warning.
  const std::string jpeg = ReadBytes(Path("photo.jpg"));
  std::ofstream(Path("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 3);
  const std::string bmp = ReadBytes(Path("bottom_up.bmp"));
  std::ofstream(Path("cut.bmp"), std::ios::binary) << bmp.substr(0, bmp.size() / 2 + 1001);
  const std::string png = ReadBytes(Path("photo.png"));
  std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  SavePictureFile(portrait, Path("photo.tif"));
  // A TIFF's directory comes last: instead of cut, its later strips spoilt.
  std::string tiff = ReadBytes(Path("photo.tif"));
  std::fill_n(tiff.begin() + static_cast<std::ptrdiff_t>(tiff.size() / 2), 5000, '\xFF');
  std::ofstream(Path("spoilt.tif"), std::ios::binary) << tiff;

  for (const std::string input : {"bottom_up.bmp", "top_down.bmp", "photo.jpg", "photo.png", "photo.tif"}) {
    for (const std::string output : {"bmp", "jpg", "png", "tif"}) ExpectBandsAsWhole(input, output, "--shade -200");
  }
  for (const std::string arguments :
       {"--eyes spots --pupil 120", "--whole --shade 150 --contrast 37", "--eye 900,500 --eye 1300,500",
        "--no-curves --band-rows 7", "--band-rows 1 --eyes spots", "--band-rows 5000"})
    ExpectBandsAsWhole("bottom_up.bmp", "bmp", arguments);
  ExpectBandsAsWhole("photo.jpg", "jpg", "--eyes spots --band-rows 100 --quality 75");
  ExpectBandsAsWhole("turned.jpg", "jpg", "--shade -200");
  ExpectBandsAsWhole("cut.jpg", "jpg", "--shade -200", 3);
  ExpectBandsAsWhole("cut.bmp", "bmp", "--shade -200", 3);
  ExpectBandsAsWhole("cut.png", "png", "--shade -200", 3);
  ExpectBandsAsWhole("spoilt.tif", "tif", "--shade -200", 3);
  ExpectBandsAsWhole("alpha.png", "png", "--shade -200");
  // Formats decoded whole are retouched where they lie: the same bytes.
  SavePictureFile(portrait, Path("photo.webp"));
  ExpectBandsAsWhole("photo.webp", "png", "--eyes spots --shade 120");

  // One row (held whole: a band would be as large as the picture), one
  // column (bands of one row and of 64).
  PixelImage row, column;
  row.CopyFrom(testing::EnlargedPortrait(1500, 1));
  column.CopyFrom(testing::EnlargedPortrait(1, 1500));
  SavePictureFile(row, Path("row.bmp"));
  SavePictureFile(column, Path("column.bmp"));
  SavePictureFile(column, Path("column.jpg"));
  for (const std::string input : {"row.bmp", "column.bmp", "column.jpg"}) {
    ExpectBandsAsWhole(input, "bmp", "--shade -300 --eyes spots");
    ExpectBandsAsWhole(input, "jpg", "--shade -300 --band-rows 1");
  }
}

// A JPEG large enough for libjpeg's reduction (above twice the detail
// copy's 2048 pixels): its reduced copies come from the reduced decode in
// every way, turned or not, whole or cut.
TEST_F(RetouchBands, ALargeJpegGivesTheWholePicturesBytesFromItsReducedDecode) {
  const PixelImage portrait = testing::EnlargedPortrait(4301, 1203);
  SavePictureFile(portrait, Path("large.jpg"), EncodeOptions{90});
  PixelImage turned;
  turned.SetSize(portrait.Height(), portrait.Width());
  for (std::int32_t y = 0; y < turned.Height(); ++y)
    for (std::int32_t x = 0; x < turned.Width(); ++x)
      turned.SetPixel(x, y, portrait.Pixel(y, portrait.Height() - 1 - x));
  turned.SetMetadata({PictureFormat::kBmp, false, ExifWithOnlyOrientation(6), {}, {}});
  SavePictureFile(turned, Path("large_turned.jpg"), EncodeOptions{90});
  const std::string jpeg = ReadBytes(Path("large.jpg"));
  std::ofstream(Path("large_cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);

  ExpectBandsAsWhole("large.jpg", "jpg", "--shade -200");
  ExpectBandsAsWhole("large.jpg", "bmp", "--eyes spots --band-rows 33");
  ExpectBandsAsWhole("large_turned.jpg", "jpg", "--shade -200");
  ExpectBandsAsWhole("large_cut.jpg", "png", "--shade -200", 3);
}

// quorvel-cli convert copies band by band too: the same bytes.
TEST_F(RetouchBands, ConvertGivesTheWholePicturesBytes) {
  const PixelImage portrait = testing::EnlargedPortrait(1301, 907);
  SavePictureFile(portrait, Path("photo.bmp"));
  SavePictureFile(portrait, Path("photo.jpg"), EncodeOptions{90});
  SavePictureFile(portrait, Path("photo.png"));
  SavePictureFile(portrait, Path("photo.tif"));
  for (const std::string input : {"photo.bmp", "photo.jpg", "photo.png", "photo.tif"}) {
    for (const std::string extension : {"bmp", "jpg", "png", "tif"}) {
      SCOPED_TRACE(input + " -> " + extension);
      const std::string convert = "'" + std::string(QUORVEL_CLI) + "' convert '" + Path(input) + "' ";
      ASSERT_EQ(std::system((convert + "'" + Path("bands." + extension) + "' --band-rows 50").c_str()), 0);
      ASSERT_EQ(std::system((convert + "'" + Path("whole." + extension) + "' --band-rows 0").c_str()), 0);
      EXPECT_TRUE(ReadBytes(Path("bands." + extension)) == ReadBytes(Path("whole." + extension)));
    }
  }
}

TEST_F(RetouchBands, AWriteThatFailsHalfwayLeavesTheOldOutputAndNothingElse) {
  SavePictureFile(testing::EnlargedPortrait(1600, 1200), Path("photo.bmp"));
  // The TIFF writer also goes back in its file to fill in a place.
  for (const std::string output : {"out.bmp", "out.tif"}) std::ofstream(Path(output), std::ios::binary) << "the old output";
  for (const std::string output : {"out.bmp", "out.tif"}) {
    SCOPED_TRACE(output);
    // Files up to 100 kB: the output fails in its second pass.
    const Outcome outcome = Run("photo.bmp", output, "--eyes spots", "ulimit -f 100;");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find("OUTPUT"), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.bytes, "the old output");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.bmp", "out.tif", "photo.bmp"}));
  }
}

}  // namespace
}  // namespace quorvel
