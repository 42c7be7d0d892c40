// quorvel-cli retouch band by band against the same retouch with the
// picture held whole (--band-rows 0): the same bytes, status and messages,
// for every way a file can be read or written in bands and for the files
// that fall back to the whole picture.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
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
    const Outcome with_mask =
        Run(input, "mask." + extension, arguments + " --mask-out '" + Path("used_mask.bmp") + "'");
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

// The inputs of the cases below, each written by its own maker. 2301 x 1203:
// no band size divides the rows; above the detail copy's size, so the faces
// are looked for in its reduction.
PixelImage CasePortrait() { return testing::EnlargedPortrait(2301, 1203); }

// Writes the named input file into folder (and what it is cut from).
void WriteInput(const std::string& name, const fs::path& folder) {
  const auto path = [&folder](const std::string& file) { return (folder / file).string(); };
  // The first part of a file: the same rows kept and the same warning.
  const auto cut = [&path](const std::string& from, const std::string& to, std::size_t keep) {
    std::ofstream(path(to), std::ios::binary) << ReadBytes(path(from)).substr(0, keep);
  };
  const auto with = [](PixelImage picture, auto change) {
    change(picture);
    return picture;
  };
  if (name == "bottom_up.bmp") {
    SavePictureFile(CasePortrait(), path(name));
  } else if (name == "top_down.bmp") {
    SavePictureFile(with(CasePortrait(),
                         [](PixelImage& p) {
                           FileFacts facts;
                           facts.top_down = true;
                           p.SetFacts(facts);
                         }),
                    path(name));
  } else if (name == "photo.jpg") {
    SavePictureFile(CasePortrait(), path(name), EncodeOptions{90});
  } else if (name == "photo.png" || name == "photo.tif" || name == "photo.webp") {
    SavePictureFile(CasePortrait(), path(name));
  } else if (name == "alpha.png") {
    SavePictureFile(with(CasePortrait(),
                         [](PixelImage& p) {
                           p.AddAlpha();
                           p.Alpha()[5] = 17;
                         }),
                    path(name));
  } else if (name == "turned.jpg") {
    SavePictureFile(with(CasePortrait(),
                         [](PixelImage& p) {
                           p.SetMetadata({PictureFormat::kBmp, false, ExifWithOnlyOrientation(6), {}, {}});
                         }),
                    path(name));
  } else if (name == "cut.jpg") {
    WriteInput("photo.jpg", folder);
    cut("photo.jpg", name, fs::file_size(path("photo.jpg")) / 3);
  } else if (name == "cut.bmp") {
    WriteInput("bottom_up.bmp", folder);
    cut("bottom_up.bmp", name, fs::file_size(path("bottom_up.bmp")) / 2 + 1001);
  } else if (name == "cut.png") {
    WriteInput("photo.png", folder);
    cut("photo.png", name, fs::file_size(path("photo.png")) / 2);
  } else if (name == "spoilt.tif") {
    // A TIFF's directory comes last: instead of cut, its later strips spoilt.
    WriteInput("photo.tif", folder);
    std::string tiff = ReadBytes(path("photo.tif"));
    std::fill_n(tiff.begin() + static_cast<std::ptrdiff_t>(tiff.size() / 2), 5000, '\xFF');
    std::ofstream(path(name), std::ios::binary) << tiff;
  } else if (name == "row.bmp") {
    // One row: held whole, a band would be as large as the picture.
    SavePictureFile(testing::EnlargedPortrait(1500, 1), path(name));
  } else if (name == "column.bmp" || name == "column.jpg") {
    // One column: bands of one row and of 64.
    SavePictureFile(testing::EnlargedPortrait(1, 1500), path(name));
  } else {
    FAIL() << "no maker for " << name;
  }
}

struct BandsCase {
  std::string input;
  std::string extension;  // of the output
  std::string arguments;
  int status = 0;
};

void PrintTo(const BandsCase& given, std::ostream* out) {
  *out << given.input << " -> " << given.extension << " " << given.arguments;
}

std::vector<BandsCase> BandsCases() {
  std::vector<BandsCase> cases;
  for (const std::string input : {"bottom_up.bmp", "top_down.bmp", "photo.jpg", "photo.png", "photo.tif"}) {
    for (const std::string output : {"bmp", "jpg", "png", "tif"}) cases.push_back({input, output, "--shade -200"});
  }
  for (const std::string arguments :
       {"--eyes spots --pupil 120", "--whole --shade 150 --contrast 37", "--eye 900,500 --eye 1300,500",
        "--no-curves --band-rows 7", "--band-rows 1 --eyes spots", "--band-rows 5000"})
    cases.push_back({"bottom_up.bmp", "bmp", arguments});
  cases.push_back({"photo.jpg", "jpg", "--eyes spots --band-rows 100 --quality 75"});
  cases.push_back({"turned.jpg", "jpg", "--shade -200"});
  for (const std::string input : {"cut.jpg", "cut.bmp", "cut.png"})
    cases.push_back({input, input.substr(input.size() - 3), "--shade -200", 3});
  cases.push_back({"spoilt.tif", "tif", "--shade -200", 3});
  cases.push_back({"alpha.png", "png", "--shade -200"});
  // Formats decoded whole are retouched where they lie: the same bytes.
  cases.push_back({"photo.webp", "png", "--eyes spots --shade 120"});
  for (const std::string input : {"row.bmp", "column.bmp", "column.jpg"}) {
    cases.push_back({input, "bmp", "--shade -300 --eyes spots"});
    cases.push_back({input, "jpg", "--shade -300 --band-rows 1"});
  }
  return cases;
}

class RetouchBandsOfEveryFormatShapeAndMask : public RetouchBands, public ::testing::WithParamInterface<BandsCase> {};

TEST_P(RetouchBandsOfEveryFormatShapeAndMask, GiveTheWholePicturesBytes) {
  const BandsCase& given = GetParam();
  WriteInput(given.input, folder_);
  ExpectBandsAsWhole(given.input, given.extension, given.arguments, given.status);
}

// Names such as photo_jpg_to_png_7: the input, the output's format and the case's place.
INSTANTIATE_TEST_SUITE_P(, RetouchBandsOfEveryFormatShapeAndMask, ::testing::ValuesIn(BandsCases()),
                         [](const ::testing::TestParamInfo<BandsCase>& given) {
                           std::string name = given.param.input + "_to_" + given.param.extension;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_" + std::to_string(given.index);
                         });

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
  for (const std::string output : {"out.bmp", "out.tif"})
    std::ofstream(Path(output), std::ios::binary) << "the old output";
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
