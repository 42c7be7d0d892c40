#pragma once
// A photo's metadata that says where it was taken, for the tests of leaving
// the location out: EXIF with the camera, a date and a GPS directory (whose
// area information names a place no other item holds), XMP with location
// properties as attributes and as elements beside a creator.

#include <algorithm>
#include <string>
#include <vector>

#include "core/picture_metadata.h"
#include "formats/exif_blob.h"

namespace quorvel::test {

inline constexpr char kPlace[] = "ROOFTOP-OF-LISBON";  // in the GPS directory's area information
inline constexpr char kCamera[] = "QuorvelCam";

inline ExifEntry Ascii(std::uint16_t tag, const std::string& text) {
  ExifEntry entry{tag, kExifAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
  entry.value.assign(text.begin(), text.end());
  entry.value.push_back(0);
  return entry;
}

inline Metadata LocatedMetadata() {
  ExifDirectories directories;
  directories.main.push_back(Ascii(0x010F, kCamera));                // Make
  directories.exif.push_back(Ascii(0x9003, "2026:12:31 12:00:00"));  // DateTimeOriginal
  directories.gps.push_back(Ascii(0x0001, "N"));                     // GPSLatitudeRef
  ExifEntry latitude{0x0002, kExifRational, 0, {}};
  for (double v : {38.0, 42.0, 31.5}) latitude.AppendNumber(v);
  directories.gps.push_back(latitude);
  ExifEntry area{0x001C, kExifUndefined, 0, {}};  // GPSAreaInformation
  const std::string text = std::string("ASCII\0\0\0", 8) + kPlace;
  area.value.assign(text.begin(), text.end());
  area.count = static_cast<std::uint32_t>(area.value.size());
  directories.gps.push_back(area);
  Metadata metadata;
  metadata.exif = BuildExif(directories);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\""
      " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
      "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:GPSLatitude=\"38,42.525N\" photoshop:City=\"Lisbon\">"
      "<exif:GPSLongitude>9,8.4W</exif:GPSLongitude><photoshop:Country>Portugal</photoshop:Country>"
      "<Iptc4xmpCore:Location>Alfama</Iptc4xmpCore:Location>"
      "<dc:creator><rdf:Seq><rdf:li>Keeper of the rest</rdf:li></rdf:Seq></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  return metadata;
}

// Whether bytes hold text anywhere.
inline bool Holds(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace quorvel::test
