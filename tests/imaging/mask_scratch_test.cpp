// How much scratch memory the mask filters take besides the pictures: a
// small fraction of the picture whatever its shape. Every allocation
// through operator new is counted (the pictures' own pixels are not).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"

namespace {

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::int64_t now = live_bytes += static_cast<std::int64_t>(size);
  std::int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  live_bytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* pointer) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { CountedFree(pointer); }

namespace quorvel {
namespace {

// The most bytes held at once by allocations made during work.
std::int64_t ScratchBytes(const std::function<void()>& work) {
  const std::int64_t before = live_bytes.load();
  peak_bytes = before;
  work();
  return peak_bytes.load() - before;
}

struct Shape {
  std::int32_t width, height;
};

// Four million pixels each: a single row, bands of few rows, a square, and
// columns just wide enough to hold a spot.
const Shape kShapes[] = {{4194304, 1}, {131072, 32}, {65536, 64}, {2048, 2048}, {31, 135300}};

std::string Name(Shape shape) { return std::to_string(shape.width) + "x" + std::to_string(shape.height); }

class MaskScratch : public ::testing::Test {
 protected:
  void SetUp() override { SetFilterThreadCount(2); }
  void TearDown() override { SetFilterThreadCount(0); }
};

// A black picture: every pixel dark, every row worked on in full.
TEST_F(MaskScratch, EyeMaskNeedsASmallFractionOfThePictureForEveryShape) {
  for (const Shape shape : kShapes) {
    PixelImage picture, mask;
    picture.SetSize(shape.width, shape.height);
    mask.SetSize(shape.width, shape.height);
    const std::int64_t picture_bytes = std::int64_t{3} * shape.width * shape.height;
    const std::int64_t scratch = ScratchBytes([&] { BuildEyeMask(mask, picture, 80); });
    EXPECT_LE(scratch, picture_bytes / 16) << Name(shape);
  }
}

// The filters on their own keep a snapshot of one byte a pixel (which pixels
// were white); the rest is a small fraction of the picture.
TEST_F(MaskScratch, SpotFiltersNeedTheSnapshotAndASmallFractionForEveryShape) {
  for (const Shape shape : kShapes) {
    PixelImage mask;
    mask.SetSize(shape.width, shape.height);
    // White squares of 9 pixels on black, every 16 pixels: spots that survive.
    for (std::int32_t y = 0; y < shape.height; ++y)
      for (std::int32_t x = 0; x < shape.width; ++x)
        if (x % 16 < 9 && y % 16 < 9) mask.SetPixel(x, y, kWhite);
    const std::int64_t pixels = std::int64_t{shape.width} * shape.height;
    const std::int64_t bound = pixels + 3 * pixels / 16;
    EXPECT_LE(ScratchBytes([&] { KeepSmallSpots(mask, 15); }), bound) << "small spots " << Name(shape);
    EXPECT_LE(ScratchBytes([&] { SpreadSpots(mask, 3); }), bound) << "spread " << Name(shape);
  }
}

// Retouching at the working scale keeps nothing per full-size row or
// column: a picture of one row (or one column) of millions of pixels needs
// no more besides its pictures than a square one.
TEST_F(MaskScratch, WorkingScaleRetouchNeedsASmallFractionOfThePictureForEveryShape) {
  for (const Shape shape : kShapes) {
    PixelImage picture, mask, result;
    picture.SetSize(shape.width, shape.height);
    // Grey with a darker stripe every 64 pixels: spots for the mask, edges for the shading.
    for (std::int32_t y = 0; y < shape.height; ++y)
      for (std::int32_t x = 0; x < shape.width; ++x)
        picture.SetPixel(x, y, (x + y) % 64 < 8 ? 20 * 65793 : 160 * 65793);
    mask.SetSize(shape.width, shape.height);
    result.SetSize(shape.width, shape.height);
    const std::int64_t picture_bytes = std::int64_t{3} * shape.width * shape.height;
    WorkingScale working;
    const std::int64_t scratch = ScratchBytes([&] {
      working.Prepare(picture, ScaleMode::kAuto);
      BuildEyeMaskAtScale(mask, picture, working, 80);
      RenderResultAtScale(result, picture, mask, working, ParametersFromSliders(-300, 100, 100));
    });
    // Tables per full-size column or row alone would take 4 times the picture.
    EXPECT_LE(scratch, picture_bytes / 8) << Name(shape);
  }
}

}  // namespace
}  // namespace quorvel
