// Leaving the location out of a photo's metadata: every form the XMP
// properties take, the IPTC place names, and the EXIF directories beside
// the GPS one kept byte for byte where they lie.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/exif_blob.h"
#include "formats/location_metadata.h"
#include "located_metadata.h"

namespace quorvel {
namespace {

using test::Holds;
using test::kPlace;
using test::LocatedMetadata;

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
  const std::vector<std::uint8_t> caption{0x1C, 2, 120, 0, 4, 'n', 'i', 'c', 'e'};
  const std::vector<std::uint8_t> city{0x1C, 2, 90, 0, 6, 'L', 'i', 's', 'b', 'o', 'n'};
  const std::vector<std::uint8_t> country{0x1C, 2, 101, 0, 8, 'P', 'o', 'r', 't', 'u', 'g', 'a', 'l'};
  for (const auto* dataset : {&caption, &city, &country})
    metadata.iptc.insert(metadata.iptc.end(), dataset->begin(), dataset->end());

  ASSERT_TRUE(LeaveOutLocation(metadata));
  EXPECT_EQ(
      std::string(metadata.xmp.begin(), metadata.xmp.end()),
      "<rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
      " e:ExposureTime=\"1/60\" photoshop:CityCode=\"keep\">"
      "<exif:GPSLatitude>unbound prefix</exif:GPSLatitude>"
      "</rdf:Description>");
  EXPECT_EQ(metadata.iptc, caption);
  EXPECT_FALSE(LeaveOutLocation(metadata));  // nothing left to take
}

TEST(LeaveOutLocation, KeepsTheExifDirectoriesBesideTheGpsOneByteForByteInPlace) {
  Metadata metadata = LocatedMetadata();
  const std::size_t size = metadata.exif.size();
  ASSERT_TRUE(LeaveOutLocation(metadata));
  EXPECT_EQ(metadata.exif.size(), size);
  EXPECT_FALSE(Holds(metadata.exif, kPlace));
  const ExifDirectories directories = ReadExifDirectories(metadata.exif);
  const ExifDirectories before = ReadExifDirectories(LocatedMetadata().exif);
  EXPECT_TRUE(directories.gps.empty());
  ASSERT_EQ(directories.main.size(), before.main.size());
  ASSERT_EQ(directories.exif.size(), before.exif.size());
  EXPECT_EQ(directories.main[0].value, before.main[0].value);
  EXPECT_EQ(directories.exif[0].value, before.exif[0].value);
}

}  // namespace
}  // namespace quorvel
