#pragma once
// Helpers for the photo format tests: PNG and TIFF files built chunk by
// chunk and tag by tag (so that every colour type and depth can be tried,
// not just what our encoders write), EXIF and ICC blobs, and test pictures.

#include <zlib.h>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixel_image.h"

namespace quorvel::test {

inline void PutBe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A PNG file: IHDR from the fields, the given chunks before IDAT, the rows
// (each with its filter byte) deflated into one IDAT (or the IDAT chunks
// given), IEND.
struct PngBuilder {
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  int bit_depth = 8;
  int color_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int interlace = 0;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks;  // before IDAT
  std::vector<std::uint8_t> rows;                                         // filtered rows, as stored before compression

  static void Chunk(std::vector<std::uint8_t>& out, const std::string& type, const std::vector<std::uint8_t>& data) {
    PutBe(out, data.size(), 4);
    std::vector<std::uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe(out, crc32(0, body.data(), static_cast<uInt>(body.size())), 4);
  }

  // The file with the pixel data as the given IDAT chunks' contents.
  std::vector<std::uint8_t> Bytes(const std::vector<std::vector<std::uint8_t>>& idat) const {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBe(header, width, 4);
    PutBe(header, height, 4);
    header.push_back(static_cast<std::uint8_t>(bit_depth));
    header.push_back(static_cast<std::uint8_t>(color_type));
    header.push_back(0);
    header.push_back(0);
    header.push_back(static_cast<std::uint8_t>(interlace));
    Chunk(out, "IHDR", header);
    for (const auto& [type, data] : chunks) Chunk(out, type, data);
    for (const std::vector<std::uint8_t>& data : idat) Chunk(out, "IDAT", data);
    Chunk(out, "IEND", {});
    return out;
  }
  std::vector<std::uint8_t> Bytes() const { return Bytes({Deflated(rows)}); }

  // data compressed as zlib's compress() does.
  static std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> deflated(size);
    compress(deflated.data(), &size, data.data(), static_cast<uLong>(data.size()));
    deflated.resize(size);
    return deflated;
  }
};

// An uncompressed TIFF file with one strip; entries are (tag, type, values)
// with type 3 SHORT or 4 LONG; the strip offset and byte count are filled in.
struct TiffBuilder {
  bool big_endian = false;
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values;
  };
  std::vector<Entry> entries;       // in ascending tag order, without 273 and 279
  std::vector<std::uint8_t> strip;  // samples in file byte order

  void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) const {
    if (big_endian) {
      PutBe(out, value, bytes);
    } else {
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<Entry> all = entries;
    all.push_back({273, 4, {0}});  // strip offset, filled below
    all.push_back({279, 4, {static_cast<std::uint32_t>(strip.size())}});
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Layout: header, IFD, values that do not fit in 4 bytes, strip.
    const std::size_t ifd_size = 2 + 12 * all.size() + 4;
    std::size_t extra_at = 8 + ifd_size;
    std::vector<std::uint8_t> extra;
    std::vector<std::uint8_t> ifd;
    Put(ifd, all.size(), 2);
    std::size_t strip_at = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Entry& e = all[i];
      const int size = e.type == 3 ? 2 : 4;
      std::vector<std::uint8_t> data;
      for (std::uint32_t v : e.values) Put(data, v, size);
      Put(ifd, e.tag, 2);
      Put(ifd, e.type, 2);
      Put(ifd, e.values.size(), 4);
      if (data.size() <= 4) {
        data.resize(4, 0);
        ifd.insert(ifd.end(), data.begin(), data.end());
      } else {
        Put(ifd, extra_at + extra.size(), 4);
        extra.insert(extra.end(), data.begin(), data.end());
      }
      if (e.tag == 273) strip_at = ifd.size() - 4;
    }
    Put(ifd, 0, 4);
    std::vector<std::uint8_t> out =
        big_endian ? std::vector<std::uint8_t>{'M', 'M', 0, 42} : std::vector<std::uint8_t>{'I', 'I', 42, 0};
    Put(out, 8, 4);
    const std::size_t strip_offset = 8 + ifd.size() + extra.size();
    std::vector<std::uint8_t> offset;
    Put(offset, strip_offset, 4);
    std::copy(offset.begin(), offset.end(), ifd.begin() + static_cast<std::ptrdiff_t>(strip_at));
    out.insert(out.end(), ifd.begin(), ifd.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
  }
};

// An EXIF blob (TIFF structure) whose first directory holds Make (ASCII,
// stored outside the entry) and Orientation, in either byte order.
inline std::vector<std::uint8_t> ExifBlob(bool big_endian, int orientation) {
  std::vector<std::uint8_t> out;
  auto put = [&](std::uint64_t v, int bytes) {
    if (big_endian) {
      PutBe(out, v, bytes);
    } else {
      for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  Append(out, big_endian ? "MM" : "II");
  put(42, 2);
  put(8, 4);
  put(2, 2);  // two entries
  const std::string make = "Quorvel test camera";
  put(0x010F, 2), put(2, 2), put(make.size() + 1, 4), put(8 + 2 + 24 + 4, 4);
  put(0x0112, 2), put(3, 2), put(1, 4), put(static_cast<std::uint64_t>(orientation), 2), put(0, 2);
  put(0, 4);  // no next directory
  Append(out, make);
  out.push_back(0);
  return out;
}

// A well-formed RGB display profile of the given total size: header, one
// private tag filling the rest with a byte pattern.
inline std::vector<std::uint8_t> IccProfile(std::size_t size) {
  std::vector<std::uint8_t> out;
  PutBe(out, size, 4);
  Append(out, "none");
  PutBe(out, 0x02100000, 4);  // version 2.1
  Append(out, "mntrRGB XYZ ");
  out.resize(36, 0);  // date
  Append(out, "acsp");
  out.resize(68, 0);
  PutBe(out, 0x0000F6D6, 4);  // D50 illuminant
  PutBe(out, 0x00010000, 4);
  PutBe(out, 0x0000D32D, 4);
  out.resize(128, 0);
  PutBe(out, 1, 4);  // one tag
  Append(out, "zzzz");
  PutBe(out, 144, 4);
  PutBe(out, size - 144, 4);
  for (std::size_t i = out.size(); i < size; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
  return out;
}

inline std::vector<std::uint8_t> XmpPacket() {
  const std::string xml =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return std::vector<std::uint8_t>(xml.begin(), xml.end());
}

// Noise, which compresses badly: files of it are large for their size.
inline PixelImage NoisePicture(int width, int height) {
  PixelImage picture;
  picture.SetSize(width, height);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int i = 0; i < 3 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return picture;
}

// A picture whose every pixel differs from its neighbours: rows and columns
// can be told apart after any turn or mirror.
inline PixelImage PatternPicture(int width, int height) {
  PixelImage picture;
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 5 + y * 3);
      p[1] = static_cast<std::uint8_t>(x * 11 + 40);
      p[2] = static_cast<std::uint8_t>(y * 13 + 7);
    }
  }
  return picture;
}

// A JPEG written with libjpeg directly, for what our encoder never writes.
inline std::vector<std::uint8_t> LibjpegFile(int width, int height, int components, J_COLOR_SPACE space,
                                             bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
  while (info.next_scanline < info.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 3 + info.next_scanline * 5);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

}  // namespace quorvel::test
