#pragma once
// Memory for picture pixels.
//
// The kernel hands out fresh memory one 4 KiB page at a time, clearing each
// on first touch; for a picture of tens of megabytes that costs more than
// reading, filtering and writing it. So a large block is 2 MiB-aligned and
// advised for transparent huge pages, and a large block given back is kept
// for the next picture that fits in it instead of going back to the system.
// Small blocks are plain calloc memory.

#include <cstddef>
#include <cstdint>

namespace quorvel {

class PictureMemory {
 public:
  // Blocks of at least this many bytes are huge-page blocks.
  static constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

  // What the bytes of a new block hold.
  enum class Content {
    kZeroed,       // every byte 0
    kForOverwrite  // whatever a previous picture left: the caller writes every byte
  };

  PictureMemory() = default;
  // A block of at least `bytes` bytes; no block for 0. Throws PlatformError
  // (out of memory).
  PictureMemory(std::size_t bytes, Content content);
  ~PictureMemory() { Release(); }
  PictureMemory(PictureMemory&& other) noexcept;
  PictureMemory& operator=(PictureMemory&& other) noexcept;
  PictureMemory(const PictureMemory&) = delete;
  PictureMemory& operator=(const PictureMemory&) = delete;

  std::uint8_t* Data() const { return data_; }

  // Whether a picture of `bytes` bytes should live in this block rather
  // than in a new one: it is large enough and not more than twice too large.
  bool Fits(std::size_t bytes) const;

 private:
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace quorvel
