// --drop-location of quorvel-cli convert and retouch, run as a user runs
// them, one file and a batch, over every output format that keeps
// metadata: the GPS directory and the XMP location properties go, the
// camera, the creator and the rest stay; without the option everything
// stays.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "formats/exif_blob.h"
#include "formats/picture_files.h"
#include "located_metadata.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

using test::Holds;
using test::kCamera;
using test::kPlace;
using test::LocatedMetadata;

int RunCli(const std::vector<std::string>& args) {
  std::string command = "'" QUORVEL_CLI "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const int raw = std::system((command + " 2>/dev/null").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct Output {
  const char* extension;
  const char* format;  // retouch --format
};
constexpr Output kOutputs[] = {{"jpg", "jpeg"}, {"png", "png"},   {"webp", "webp"},
                               {"tif", "tiff"}, {"heic", "heic"}, {"avif", "avif"}};

// The location is gone from the file written (not one of its bytes left),
// the rest of the metadata is there; or, when kept, all of it is there.
void ExpectLocation(const std::filesystem::path& file, bool kept) {
  SCOPED_TRACE(file.string());
  const std::vector<std::uint8_t> bytes = test::ReadBytes(file);
  ASSERT_FALSE(bytes.empty());
  const Metadata metadata = DecodePicture(bytes).GetMetadata();
  const ExifDirectories exif = ReadExifDirectories(metadata.exif);
  const std::string xmp(metadata.xmp.begin(), metadata.xmp.end());
  EXPECT_TRUE(Holds(metadata.exif, kCamera));
  EXPECT_NE(xmp.find("Keeper of the rest"), std::string::npos);
  EXPECT_EQ(exif.exif.size(), 1u);
  EXPECT_EQ(exif.gps.size(), kept ? 3u : 0u);
  EXPECT_EQ(Holds(bytes, kPlace), kept);
  for (const char* located : {"GPSLatitude", "GPSLongitude", "Lisbon", "Portugal", "Alfama"})
    EXPECT_EQ(xmp.find(located) != std::string::npos, kept) << located;
}

class DropLocation : public ::testing::TestWithParam<int> {};  // the input's width: above 800, band by band

TEST_P(DropLocation, ConvertAndRetouchLeaveOutTheLocationOnlyWhenAsked) {
  const test::ScratchFolder folder;
  PixelImage input = test::PatternPicture(GetParam(), 300);
  input.SetMetadata(LocatedMetadata());
  const std::filesystem::path source = folder / "photo.jpg";
  test::WriteBytes(source, EncodePicture(input, PictureFormat::kJpeg));
  for (const Output& output : kOutputs) {
    for (const bool drop : {false, true}) {
      const std::string name = std::string(drop ? "dropped" : "kept") + "." + output.extension;
      std::vector<std::string> convert{"convert", source.string(), (folder / ("convert-" + name)).string()};
      std::vector<std::string> retouch{
          "retouch", source.string(), (folder / ("retouch-" + name)).string(), "--eyes", "spots", "--shade", "-100"};
      if (drop) convert.push_back("--drop-location"), retouch.push_back("--drop-location");
      ASSERT_EQ(RunCli(convert), 0);
      ASSERT_EQ(RunCli(retouch), 0);
      ExpectLocation(folder / ("convert-" + name), !drop);
      ExpectLocation(folder / ("retouch-" + name), !drop);
    }
  }
}

TEST_P(DropLocation, ABatchLeavesOutEveryFilesLocation) {
  const test::ScratchFolder folder;
  PixelImage input = test::PatternPicture(GetParam(), 200);
  input.SetMetadata(LocatedMetadata());
  std::filesystem::create_directories(folder / "shoot");
  test::WriteBytes(folder / "shoot" / "a.jpg", EncodePicture(input, PictureFormat::kJpeg));
  test::WriteBytes(folder / "shoot" / "b.png", EncodePicture(input, PictureFormat::kPng));
  ASSERT_EQ(RunCli({"retouch", (folder / "shoot").string(), "-o", (folder / "out").string(), "--eyes", "spots",
                    "--drop-location", "--quiet"}),
            0);
  ExpectLocation(folder / "out" / "a.jpg", false);
  ExpectLocation(folder / "out" / "b.png", false);
}

INSTANTIATE_TEST_SUITE_P(Widths, DropLocation, ::testing::Values(320, 1200));

}  // namespace
}  // namespace quorvel
