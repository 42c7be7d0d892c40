#include "core/picture_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/platform_error.h"

namespace quorvel {

namespace {

constexpr std::size_t kHugePage = PictureMemory::kHugePageSize;

bool IsLarge(std::size_t capacity) { return capacity >= kHugePage; }

bool CanHold(std::size_t capacity, std::size_t bytes) { return capacity >= bytes && capacity / 2 <= bytes; }

// A fresh mapping of `capacity` bytes (a multiple of 2 MiB) starting on a
// 2 MiB boundary, advised for huge pages; its pages read as zero. Null when
// the system refuses.
std::uint8_t* MapHugePageBlock(std::size_t capacity) {
  // Map one huge page more than asked and cut off the unaligned ends.
  const std::size_t mapped = capacity + kHugePage;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + capacity) ::munmap(reinterpret_cast<void*>(aligned + capacity), end - (aligned + capacity));
  auto* block = reinterpret_cast<std::uint8_t*>(aligned);
  // Only advice: without transparent huge pages the block still works.
  (void)::madvise(block, capacity, MADV_HUGEPAGE);
  return block;
}

// Large blocks given back, newest last, kept for the next picture that fits.
// Never destroyed: pictures in static storage may give their blocks back
// after every other static object is gone.
class BlockCache {
 public:
  static BlockCache& Instance() {
    static auto* cache = new BlockCache;
    return *cache;
  }

  // The best-fitting kept block for `bytes` (the smallest, the newest of
  // equals), or null. When none fits, every kept block goes back to the
  // system first, so that keeping blocks never adds to the memory a new
  // one takes.
  std::uint8_t* Take(std::size_t bytes, std::size_t& capacity) {
    const std::lock_guard lock(mutex_);
    std::size_t best = blocks_.size();
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      const bool better = best == blocks_.size() || blocks_[i].capacity < blocks_[best].capacity;
      if (CanHold(blocks_[i].capacity, bytes) && better) best = i;
    }
    if (best == blocks_.size()) {
      for (const Block& block : blocks_) ::munmap(block.data, block.capacity);
      blocks_.clear();
      return nullptr;
    }
    const Block taken = blocks_[best];
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(best));
    capacity = taken.capacity;
    return taken.data;
  }

  void Keep(std::uint8_t* data, std::size_t capacity) {
    const std::lock_guard lock(mutex_);
    if (blocks_.size() == kMaxBlocks) {
      ::munmap(blocks_.front().data, blocks_.front().capacity);
      blocks_.erase(blocks_.begin());
    }
    blocks_.push_back({data, capacity});
  }

 private:
  // A picture, its copy, its mask and two snapshots.
  static constexpr std::size_t kMaxBlocks = 6;
  struct Block {
    std::uint8_t* data;
    std::size_t capacity;
  };

  BlockCache() { blocks_.reserve(kMaxBlocks); }

  std::mutex mutex_;
  std::vector<Block> blocks_;
};

}  // namespace

PictureMemory::PictureMemory(std::size_t bytes, Content content) {
  if (bytes == 0) return;
  if (bytes < kHugePage) {
    data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (data_ == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
    capacity_ = bytes;
    return;
  }
  if (std::uint8_t* kept = BlockCache::Instance().Take(bytes, capacity_)) {
    data_ = kept;
    if (content == Content::kZeroed) std::memset(data_, 0, bytes);
    return;
  }
  if (bytes > SIZE_MAX - 2 * kHugePage) throw PlatformError(ErrorKind::kOutOfMemory);
  const std::size_t capacity = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  data_ = MapHugePageBlock(capacity);
  if (data_ == nullptr) throw PlatformError(ErrorKind::kOutOfMemory);
  capacity_ = capacity;
}

PictureMemory::PictureMemory(PictureMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

PictureMemory& PictureMemory::operator=(PictureMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool PictureMemory::Fits(std::size_t bytes) const { return data_ != nullptr && CanHold(capacity_, bytes); }

void PictureMemory::Release() {
  if (data_ == nullptr) return;
  if (IsLarge(capacity_)) {
    BlockCache::Instance().Keep(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace quorvel
