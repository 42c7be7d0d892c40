// --drop-location of quorvel-cli convert and retouch, run as a user runs
// them, one file and a batch, over every output format that keeps
// metadata: the GPS directory, the XMP location properties and the IPTC
// place names go, the camera, the creator and the rest stay; without the
// option everything stays. The removal itself on odd but valid packets.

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
#include "formats/location_metadata.h"
#include "formats/picture_files.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

// ExpectLocation looks for this text as a plain run of bytes in the whole output file, so it must
// be one that nothing else in the picture or its metadata holds.
constexpr char kPlace[] = "ROOFTOP-OF-LISBON";  // in the GPS directory's area information
constexpr char kCamera[] = "QuorvelCam";

// EXIF counts the closing NUL of a text as part of it, so the count is one more than the
// characters: "QuorvelCam" has 10 and is stored with count 11 and 11 bytes of value.
ExifEntry Ascii(std::uint16_t tag, const std::string& text) {
  ExifEntry entry{tag, kExifAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
  entry.value.assign(text.begin(), text.end());
  entry.value.push_back(0);
  return entry;
}

// The metadata the tests put into their pictures. ExpectLocation relies on its shape: one entry in
// the EXIF directory and three in the GPS one. An entry added to either here changes the counts
// expected there.
Metadata LocatedMetadata() {
  ExifDirectories directories;
  directories.main.push_back(Ascii(0x010F, kCamera));  // Make
  directories.exif.push_back(Ascii(0x9003, "2026:12:31 12:00:00"));  // DateTimeOriginal
  directories.gps.push_back(Ascii(0x0001, "N"));  // GPSLatitudeRef
  // 38 degrees, 42 minutes and 31.5 seconds; the XMP packet below gives the same latitude as
  // 38,42.525N, since 31.5 / 60 = 0.525.
  ExifEntry latitude{0x0002, kExifRational, 0, {}};
  for (double v : {38.0, 42.0, 31.5}) latitude.AppendNumber(v);
  directories.gps.push_back(latitude);
  ExifEntry area{0x001C, kExifUndefined, 0, {}};  // GPSAreaInformation
  // The length 8 is given because the character code holds NULs: without it the string would end
  // after the 5 letters of ASCII. With the 17 characters of kPlace the value is 25 bytes long.
  const std::string text = std::string("ASCII\0\0\0", 8) + kPlace;
  area.value.assign(text.begin(), text.end());
  // The value is filled directly here, so the count has to be set to match; for an undefined-type
  // entry it is the number of bytes.
  area.count = static_cast<std::uint32_t>(area.value.size());
  directories.gps.push_back(area);
  Metadata metadata;
  metadata.exif = BuildExif(directories);
  // Location is written in both forms XMP allows, as attributes (latitude, city) and as elements
  // (longitude, country, Location), so that a removal handling just one form is noticed. The
  // creator is the property that has to survive.
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
      " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:GPSLatitude=\"38,42.525N\" photoshop:City=\"Lisbon\">"
      "<exif:GPSLongitude>9,8.4W</exif:GPSLongitude><photoshop:Country>Portugal</photoshop:Country>"
      "<Iptc4xmpCore:Location>Alfama</Iptc4xmpCore:Location>"
      "<dc:creator><rdf:Seq><rdf:li>Keeper of the rest</rdf:li></rdf:Seq></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  return metadata;
}

bool Holds(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Returns the command's exit code, or -1 if it did not exit by itself, so that a crash can't pass
// for the 0 the tests expect. Single quotes keep the shell from splitting or expanding an
// argument.
int RunCli(const std::vector<std::string>& args) {
  std::string command = "'" QUORVEL_CLI "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const int raw = std::system((command + " 2>/dev/null").c_str());
  // std::system gives a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
  // which WEXITSTATUS turns back into 2.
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
  // The failed ASSERT below leaves this helper alone; the calling test goes on with its next file.
  // The trace tells which file a failure belongs to.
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
  // The search covers the raw file rather than the parsed EXIF: a GPS directory merely unlinked,
  // with its bytes left behind, would read as empty above and still fail here.
  EXPECT_EQ(Holds(bytes, kPlace), kept);
  // Both property names and values are looked for, so neither an emptied property nor a stray
  // value passes.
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
    // The run without the option is the control: it shows that the format does carry the location,
    // so its absence in the other run is the option's doing.
    for (const bool drop : {false, true}) {
      const std::string name = std::string(drop ? "dropped" : "kept") + "." + output.extension;
      std::vector<std::string> convert{"convert", source.string(), (folder / ("convert-" + name)).string()};
      std::vector<std::string> retouch{"retouch", source.string(), (folder / ("retouch-" + name)).string(),
                                       "--eyes", "spots", "--shade", "-100"};
      // The comma makes both calls one statement, so the if governs the two of them.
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
  // The sources get a folder of their own, which keeps the results out of the batch's input. The
  // test does not create "out"; the command has to.
  std::filesystem::create_directories(folder / "shoot");
  test::WriteBytes(folder / "shoot" / "a.jpg", EncodePicture(input, PictureFormat::kJpeg));
  test::WriteBytes(folder / "shoot" / "b.png", EncodePicture(input, PictureFormat::kPng));
  ASSERT_EQ(RunCli({"retouch", (folder / "shoot").string(), "-o", (folder / "out").string(), "--eyes", "spots",
                    "--drop-location", "--quiet"}),
            0);
  // Each result is expected under its source's name and extension, so the batch covers a JPEG and
  // a PNG.
  ExpectLocation(folder / "out" / "a.jpg", false);
  ExpectLocation(folder / "out" / "b.png", false);
}

// One width on each side of 800, so that every test above runs both on a picture handled whole and
// on one handled band by band.
INSTANTIATE_TEST_SUITE_P(Widths, DropLocation, ::testing::Values(320, 1200));

TEST(LeaveOutLocation, TakesOutEveryFormOfTheXmpPropertiesAndTheIptcPlaceNames) {
  Metadata metadata;
  // Another prefix bound to the EXIF namespace, a self-closing element, an
  // attribute in single quotes; names that only look alike stay.
  const std::string xmp =
      "<rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
      " e:GPSAltitude='12/1' e:ExposureTime=\"1/60\" photoshop:CityCode=\"keep\">"
      "<e:GPSTimeStamp/><photoshop:State>Lisboa</photoshop:State><exif:GPSLatitude>unbound prefix</exif:GPSLatitude>"
      "</rdf:Description>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  // An IPTC dataset is the marker 0x1C, the record, the dataset number, a two-byte length with the
  // high byte first, then the text: here record 2, dataset 120 (caption), 4 bytes. Datasets 90 and
  // 101 below are the city and the country name.
  const std::vector<std::uint8_t> caption{0x1C, 2, 120, 0, 4, 'n', 'i', 'c', 'e'};
  const std::vector<std::uint8_t> city{0x1C, 2, 90, 0, 6, 'L', 'i', 's', 'b', 'o', 'n'};
  const std::vector<std::uint8_t> country{0x1C, 2, 101, 0, 8, 'P', 'o', 'r', 't', 'u', 'g', 'a', 'l'};
  for (const auto* dataset : {&caption, &city, &country}) metadata.iptc.insert(metadata.iptc.end(), dataset->begin(), dataset->end());

  ASSERT_TRUE(LeaveOutLocation(metadata));
  // The comparison is exact, so white space counts: the space before a removed attribute goes with
  // it, while the namespace declarations stay. CityCode stays although it begins with City, as
  // names must match whole.
  EXPECT_EQ(std::string(metadata.xmp.begin(), metadata.xmp.end()),
            "<rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
            " e:ExposureTime=\"1/60\" photoshop:CityCode=\"keep\">"
            "<exif:GPSLatitude>unbound prefix</exif:GPSLatitude>"
            "</rdf:Description>");
  // Of the 33 bytes joined above, just the caption's first 9 are left.
  EXPECT_EQ(metadata.iptc, caption);
  EXPECT_FALSE(LeaveOutLocation(metadata));  // nothing left to take
}

TEST(LeaveOutLocation, KeepsTheExifDirectoriesBesideTheGpsOneByteForByteInPlace) {
  Metadata metadata = LocatedMetadata();
  const std::size_t size = metadata.exif.size();
  ASSERT_TRUE(LeaveOutLocation(metadata));
  // EXIF entries refer to their values by offset, so a blob of unchanged size, with the location's
  // bytes overwritten, lets the other directories stay where they are.
  EXPECT_EQ(metadata.exif.size(), size);
  EXPECT_FALSE(Holds(metadata.exif, kPlace));
  const ExifDirectories directories = ReadExifDirectories(metadata.exif);
  // Built afresh, because the call above has already changed the metadata.
  const ExifDirectories before = ReadExifDirectories(LocatedMetadata().exif);
  EXPECT_TRUE(directories.gps.empty());
  // The sizes are asserted first, since the comparisons below index the first entry of each
  // directory.
  ASSERT_EQ(directories.main.size(), before.main.size());
  ASSERT_EQ(directories.exif.size(), before.exif.size());
  EXPECT_EQ(directories.main[0].value, before.main[0].value);
  EXPECT_EQ(directories.exif[0].value, before.exif[0].value);
}

}  // namespace
}  // namespace quorvel
