#pragma once
// What memory allows: a pass that reads and writes as many bytes a pixel as
// a stage must (the rendering reads the original and the mask and writes
// the result: 9; the mask reads the picture and writes the mask: 6) and does
// next to no arithmetic. Stage times are read as ratios to this one.

#include <cstdint>
#include <vector>

namespace quorvel::bench {

class StreamingBaseline {
 public:
  // Buffers for a picture of the given size; bytes come in planes of 3 a
  // pixel, so both counts are multiples of 3.
  StreamingBaseline(std::int32_t width, std::int32_t height, int bytes_read, int bytes_written);

  // One pass: every written plane becomes the XOR of all read planes,
  // rows split into bands as the filters split them.
  void Run();

 private:
  std::int32_t width_, height_;
  std::vector<std::vector<std::uint8_t>> read_planes_, written_planes_;
};

}  // namespace quorvel::bench
