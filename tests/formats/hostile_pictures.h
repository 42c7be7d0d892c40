#pragma once
// Small hand-made picture files whose headers promise far more than their
// data: each once cost gigabytes or minutes to decode. The resource tests
// decode them under a memory limit, and the fuzzer starts from them.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::testing {

struct HostilePicture {
  std::string name;  // a file name with the format's extension
  std::vector<std::uint8_t> bytes;
  // A file that is mostly a hole: written sparse, bytes then is its start
  // only. 0 for an ordinary file.
  std::uint64_t sparse_size = 0;
};

// Every hostile picture, small enough to build in a moment.
std::vector<HostilePicture> HostilePictures();

// Writes picture into folder under its name (sparse where it says so);
// returns the file's path.
std::string WriteHostilePicture(const HostilePicture& picture, const std::string& folder);

// A HEIF whose primary item is a grid of side x side pixels made of one
// tile used again and again (the tile's coded data appears once): tile_file
// is a file of one tile_side x tile_side picture as libheif writes it, AVIF
// or HEIC, and the grid is of the same kind.
std::vector<std::uint8_t> ReusedTileGrid(const std::vector<std::uint8_t>& tile_file, std::uint32_t tile_side,
                                         std::uint32_t side, bool avif);

}  // namespace quorvel::testing
