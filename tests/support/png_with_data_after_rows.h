#pragma once
// A PNG file whose pixel data goes on after its last row: the picture as
// written, then an IDAT chunk of `extra` bytes after the compressed stream's.

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"
#include "formats/picture_files.h"

namespace quorvel::testing {

inline std::vector<std::uint8_t> PngWithDataAfterItsRows(const PixelImage& picture, std::uint8_t extra = 100) {
  std::vector<std::uint8_t> bytes = EncodePicture(picture, PictureFormat::kPng);
  std::vector<std::uint8_t> chunk = {0, 0, 0, extra, 'I', 'D', 'A', 'T'};
  chunk.resize(chunk.size() + extra, 0x55);
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  bytes.insert(bytes.end() - 12, chunk.begin(), chunk.end());  // before IEND, the last 12 bytes
  return bytes;
}

}  // namespace quorvel::testing
