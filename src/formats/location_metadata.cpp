#include "formats/location_metadata.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/exif_blob.h"

namespace quorvel {
namespace {


// Zeroes bytes [first, end) of the blob, clipped to it.
void Wipe(std::vector<std::uint8_t>& blob, std::size_t first, std::size_t end) {
  end = std::min(end, blob.size());
  if (first < end)
    std::fill(blob.begin() + static_cast<std::ptrdiff_t>(first), blob.begin() + static_cast<std::ptrdiff_t>(end), 0);
}

// Takes the GPS directory's entry out of the first directory (the entries
// after it and the next directory's offset move up, the 12 bytes freed at
// the end are zeroed) and zeroes the GPS directory with the values it
// points to. Offsets outside the blob are left alone.
bool RemoveExifGps(std::vector<std::uint8_t>& exif) {
  const ExifByteOrder order(exif);
  if (!order.Valid()) return false;
  const std::size_t first_directory = order.Read(4, 4);
  if (first_directory > exif.size() || exif.size() - first_directory < 2) return false;
  const std::size_t count = order.Read(first_directory, 2);
  const std::size_t entries = first_directory + 2;
  if ((exif.size() - entries) / kExifEntrySize < count) return false;
  // The directory and, where the blob holds it, the next directory's offset after it.
  const std::size_t directory_end = std::min(exif.size(), entries + count * kExifEntrySize + 4);
  std::size_t gps_entry = entries;
  while (gps_entry < entries + count * kExifEntrySize && order.Read(gps_entry, 2) != kGpsDirectoryTag)
    gps_entry += kExifEntrySize;
  if (gps_entry == entries + count * kExifEntrySize) return false;

  const std::size_t gps = order.Read(gps_entry + 8, 4);
  const auto outside_first_directory = [&](std::size_t from, std::size_t to) {
    return to <= first_directory || from >= directory_end;
  };
  if (gps < exif.size() && exif.size() - gps >= 2) {
    const std::size_t gps_count = order.Read(gps, 2);
    const std::size_t gps_end =
        gps + 2 + std::min(gps_count, (exif.size() - gps - 2) / kExifEntrySize) * kExifEntrySize;
    for (std::size_t entry = gps + 2; entry < gps_end; entry += kExifEntrySize) {
      const std::size_t bytes =
          ExifTypeSize(static_cast<std::uint16_t>(order.Read(entry + 2, 2))) * std::size_t{order.Read(entry + 4, 4)};
      if (bytes <= 4) continue;  // held in the entry itself
      const std::size_t value = order.Read(entry + 8, 4);
      if (value < exif.size() && exif.size() - value >= bytes && outside_first_directory(value, value + bytes))
        Wipe(exif, value, value + bytes);
    }
    if (outside_first_directory(gps, gps_end + 4)) Wipe(exif, gps, gps_end + 4);
  }
  std::memmove(exif.data() + gps_entry, exif.data() + gps_entry + kExifEntrySize,
               directory_end - gps_entry - kExifEntrySize);
  Wipe(exif, directory_end - kExifEntrySize, directory_end);
  order.Write(exif, first_directory, static_cast<std::uint32_t>(count - 1), 2);
  return true;
}

// XMP properties by namespace: a name, or with a trailing '*' every name
// that starts so.
struct XmpProperty {
  std::string_view space;
  std::string_view name;
};
constexpr XmpProperty kXmpLocation[] = {
    {"http://ns.adobe.com/exif/1.0/", "GPS*"},
    {"http://ns.adobe.com/photoshop/1.0/", "City"},
    {"http://ns.adobe.com/photoshop/1.0/", "State"},
    {"http://ns.adobe.com/photoshop/1.0/", "Country"},
    {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Location"},
};

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The prefixes the packet binds to a namespace (xmlns:P="space").
std::vector<std::string> PrefixesOf(const std::string& xml, std::string_view space) {
  std::vector<std::string> prefixes;
  for (std::size_t at = xml.find("xmlns:"); at != std::string::npos; at = xml.find("xmlns:", at + 6)) {
    std::size_t end = at + 6;
    while (end < xml.size() && IsNameCharacter(xml[end])) ++end;
    std::size_t value = end;
    while (value < xml.size() && IsSpace(xml[value])) ++value;
    if (value >= xml.size() || xml[value] != '=') continue;
    ++value;
    while (value < xml.size() && IsSpace(xml[value])) ++value;
    if (value >= xml.size() || (xml[value] != '"' && xml[value] != '\'')) continue;
    if (xml.compare(value + 1, space.size(), space) == 0 && value + 1 + space.size() < xml.size() &&
        xml[value + 1 + space.size()] == xml[value])
      prefixes.push_back(xml.substr(at + 6, end - at - 6));
  }
  return prefixes;
}

// Whether the qualified name at `at` is prefix:name of the property; sets
// `end` to just after it.
bool NameMatches(const std::string& xml, std::size_t at, const std::string& prefix, std::string_view name,
                 std::size_t& end) {
  if (xml.compare(at, prefix.size(), prefix) != 0 || at + prefix.size() >= xml.size() || xml[at + prefix.size()] != ':')
    return false;
  const std::size_t local = at + prefix.size() + 1;
  end = local;
  while (end < xml.size() && IsNameCharacter(xml[end])) ++end;
  const std::string_view found(xml.data() + local, end - local);
  return name.back() == '*' ? found.starts_with(name.substr(0, name.size() - 1)) && found.size() >= name.size() - 1
                            : found == name;
}

// Removes every element <P:Name ...>...</P:Name> (or <P:Name .../>) and
// every attribute P:Name="..." of the property; false when there was none.
bool RemoveXmpProperty(std::string& xml, const std::string& prefix, std::string_view name) {
  bool removed = false;
  std::size_t at = 0;
  while ((at = xml.find(prefix + ":", at)) != std::string::npos) {
    std::size_t name_end = 0;
    if ((at > 0 && IsNameCharacter(xml[at - 1])) || !NameMatches(xml, at, prefix, name, name_end)) {
      ++at;
      continue;
    }
    const std::string qualified = xml.substr(at, name_end - at);
    if (at > 0 && xml[at - 1] == '<') {  // an element
      const std::size_t start_tag_end = xml.find('>', name_end);
      if (start_tag_end == std::string::npos) break;
      std::size_t end = start_tag_end + 1;
      if (xml[start_tag_end - 1] != '/') {
        const std::size_t close = xml.find("</" + qualified, end);
        if (close == std::string::npos) break;
        end = xml.find('>', close);
        if (end == std::string::npos) break;
        ++end;
      }
      xml.erase(at - 1, end - (at - 1));
      at -= 1;
      removed = true;
      continue;
    }
    // An attribute: the space before it, the name, '=' and the quoted value.
    std::size_t equals = name_end;
    while (equals < xml.size() && IsSpace(xml[equals])) ++equals;
    std::size_t quote = equals + 1;
    while (quote < xml.size() && IsSpace(xml[quote])) ++quote;
    if (equals >= xml.size() || xml[equals] != '=' || quote >= xml.size() ||
        (xml[quote] != '"' && xml[quote] != '\'') || at == 0 || !IsSpace(xml[at - 1])) {
      at = name_end;
      continue;
    }
    const std::size_t close = xml.find(xml[quote], quote + 1);
    if (close == std::string::npos) break;
    std::size_t start = at;
    while (start > 0 && IsSpace(xml[start - 1])) --start;
    xml.erase(start, close + 1 - start);
    at = start;
    removed = true;
  }
  return removed;
}

bool RemoveXmpLocation(std::vector<std::uint8_t>& xmp) {
  std::string xml(xmp.begin(), xmp.end());
  bool removed = false;
  for (const XmpProperty& property : kXmpLocation)
    for (const std::string& prefix : PrefixesOf(xml, property.space))
      removed = RemoveXmpProperty(xml, prefix, property.name) || removed;
  if (removed) xmp.assign(xml.begin(), xml.end());
  return removed;
}

// IPTC-IIM datasets of the application record (2) that say where: city
// (90), sublocation (92), province or state (95), country code (100) and
// country name (101). Each dataset is 0x1C, record, number, a 2-byte
// big-endian length (or, with its top bit set, the count of length bytes
// that follow), then the data; what does not parse so is left as it is.
bool RemoveIptcLocation(std::vector<std::uint8_t>& iptc) {
  std::vector<std::uint8_t> kept;
  bool removed = false;
  std::size_t at = 0;
  while (at + 5 <= iptc.size() && iptc[at] == 0x1C) {
    std::size_t header = 5;
    std::size_t length = std::size_t{iptc[at + 3]} << 8 | iptc[at + 4];
    if (length & 0x8000) {
      const std::size_t bytes = length & 0x7FFF;
      if (bytes > 4 || at + 5 + bytes > iptc.size()) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | iptc[at + 5 + i];
      header += bytes;
    }
    if (length > iptc.size() - at - header) return false;
    const std::uint8_t number = iptc[at + 2];
    const bool location =
        iptc[at + 1] == 2 && (number == 90 || number == 92 || number == 95 || number == 100 || number == 101);
    if (location)
      removed = true;
    else
      kept.insert(kept.end(), iptc.begin() + static_cast<std::ptrdiff_t>(at),
                  iptc.begin() + static_cast<std::ptrdiff_t>(at + header + length));
    at += header + length;
  }
  if (!removed) return false;
  kept.insert(kept.end(), iptc.begin() + static_cast<std::ptrdiff_t>(at), iptc.end());  // what followed, as it was
  iptc = std::move(kept);
  return true;
}

}  // namespace

bool LeaveOutLocation(Metadata& metadata) {
  const bool exif = RemoveExifGps(metadata.exif);
  const bool xmp = RemoveXmpLocation(metadata.xmp);
  const bool iptc = RemoveIptcLocation(metadata.iptc);
  return exif || xmp || iptc;
}

Metadata MetadataToWrite(const Metadata& metadata, const EncodeOptions& options) {
  Metadata written = metadata;
  if (options.drop_location) LeaveOutLocation(written);
  return written;
}

}  // namespace quorvel
