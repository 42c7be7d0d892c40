#pragma once
// Helpers for the picture file tests: BMP files built field by field, a
// scratch folder, and the corpus location.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

inline void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A BMP file described field by field; Bytes() lays it out. Defaults give
// a valid 2 x 2, 24-bit, bottom-up file with an info header.
struct BmpBuilder {
  std::string signature = "BM";
  std::uint32_t header_size = 40;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;
  std::vector<std::uint8_t> header_tail;  // bytes 40.. of a longer header (zero-filled to header_size)
  std::vector<std::uint8_t> masks;        // bytes right after the header
  std::vector<std::uint8_t> palette;      // colour table bytes
  std::vector<std::uint8_t> gap;          // bytes between the table and the pixels
  std::vector<std::uint8_t> pixels;
  std::optional<std::uint32_t> data_offset;  // default: where the pixels start
  std::uint32_t image_size = 0;              // the info header's size-of-image field

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> header;
    PutLe(header, header_size, 4);
    if (header_size == 12) {
      PutLe(header, static_cast<std::uint32_t>(width), 2);
      PutLe(header, static_cast<std::uint32_t>(height), 2);
      PutLe(header, planes, 2);
      PutLe(header, bits, 2);
    } else {
      PutLe(header, static_cast<std::uint32_t>(width), 4);
      PutLe(header, static_cast<std::uint32_t>(height), 4);
      PutLe(header, planes, 2);
      PutLe(header, bits, 2);
      PutLe(header, compression, 4);
      PutLe(header, image_size, 4);
      PutLe(header, 0, 8);  // resolution
      PutLe(header, colors_used, 4);
      PutLe(header, 0, 4);  // important colours
      header.insert(header.end(), header_tail.begin(), header_tail.end());
      if (header.size() < header_size) header.resize(header_size, 0);
    }
    const std::size_t pixel_start = 14 + header.size() + masks.size() + palette.size() + gap.size();
    std::vector<std::uint8_t> out(signature.begin(), signature.end());
    PutLe(out, pixel_start + pixels.size(), 4);
    PutLe(out, 0, 4);
    PutLe(out, data_offset.value_or(static_cast<std::uint32_t>(pixel_start)), 4);
    const std::vector<std::uint8_t>& header_bytes = header;
    for (const std::vector<std::uint8_t>* part : {&header_bytes, &masks, &palette, &gap, &pixels})
      out.insert(out.end(), part->begin(), part->end());
    return out;
  }
};

inline std::vector<std::uint8_t> Le32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) PutLe(out, v, 4);
  return out;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh, empty folder for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvel-platform-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

inline std::filesystem::path CorpusFile(const std::string& relative) {
  return std::filesystem::path(QUORVEL_TESTDATA) / "bmpsuite" / relative;
}

}  // namespace quorvel::test
