// PNG files whose pixel data goes on after the last row: the picture is
// read whole, and known to be such a file (FileFacts::data_after_last_row),
// whether loaded whole, from memory or band by band. Files whose compressed
// stream ends with the last row never are, wherever the IDAT chunks split
// the stream's last bytes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "core/pixel_image.h"
#include "formats/picture_files.h"
#include "formats/picture_rows.h"
#include "photo_test_support.h"

namespace quorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 8-bit RGB rows, each with filter byte 0, half of them noise: a compressed
// stream of several of libpng's 1 KiB reads.
test::PngBuilder Picture(std::uint32_t width, std::uint32_t height, int interlace = 0) {
  test::PngBuilder png;
  png.width = width;
  png.height = height;
  png.interlace = interlace;
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    png.rows.push_back(0);
    for (std::uint32_t x = 0; x < 3 * width; ++x) {
      noise = noise * 1103515245u + 12345u;
      png.rows.push_back(static_cast<std::uint8_t>(y % 2 == 0 ? noise >> 16 : x + y));
    }
  }
  return png;
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The stream with its last `last` bytes in an IDAT chunk of their own.
std::vector<Bytes> SplitBeforeLast(const Bytes& stream, std::size_t last) {
  const auto cut = stream.end() - static_cast<std::ptrdiff_t>(last);
  return {Bytes(stream.begin(), cut), Bytes(cut, stream.end())};
}

// The rows deflated with a sync flush before the stream's end, as some
// encoders end it: an empty stored block, then the last block.
Bytes DeflatedWithSyncFlush(Bytes rows) {
  z_stream z{};
  deflateInit(&z, 6);
  Bytes out(compressBound(static_cast<uLong>(rows.size())) + 64);
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct TrailCase {
  std::string name;
  test::PngBuilder picture;
  std::vector<Bytes> idat;  // the IDAT chunks' contents
  bool data_after_last_row;
};

std::vector<TrailCase> TrailCases() {
  const test::PngBuilder picture = Picture(40, 30);
  const Bytes stream = test::PngBuilder::Deflated(picture.rows);
  std::vector<TrailCase> cases = {
      {"one IDAT chunk", picture, {stream}, false},
      {"an empty IDAT chunk after the stream's", picture, {stream, {}}, false},
      {"ending with a sync flush", picture, {DeflatedWithSyncFlush(picture.rows)}, false},
      {"ending with a sync flush, its last 7 bytes apart", picture,
       SplitBeforeLast(DeflatedWithSyncFlush(picture.rows), 7), false},
      {"bytes after the stream's end in its IDAT chunk", picture, {Joined(stream, {0, 0, 0, 0})}, true},
      {"a small IDAT chunk after the stream's", picture, {stream, Bytes(40, 1)}, true},
      {"a large IDAT chunk after the stream's", picture, {stream, Bytes(5000, 7)}, true},
      {"a few bytes of rows beyond the last in the stream",
       picture,
       {test::PngBuilder::Deflated(Joined(picture.rows, Bytes(10, 0)))},
       true},
      {"a megabyte of rows beyond the last",
       picture,
       {test::PngBuilder::Deflated(Joined(picture.rows, Bytes(std::size_t{1} << 20, 0)))},
       true},
  };
  // libpng reads the stream a piece at a time: its end in an IDAT chunk of
  // its own, a byte at a time, is still its end.
  for (std::size_t last = 1; last <= 12; ++last)
    cases.push_back({"the last " + std::to_string(last) + " bytes in an IDAT chunk of their own", picture,
                     SplitBeforeLast(stream, last), false});
  std::vector<Bytes> bytewise = {Bytes(stream.begin(), stream.end() - 10)};
  for (auto at = stream.end() - 10; at != stream.end(); ++at) bytewise.push_back({*at});
  cases.push_back({"the last 10 bytes an IDAT chunk each", picture, bytewise, false});
  // Interlaced: 1 x 1, its one row the first pass's, the same bytes.
  const test::PngBuilder pixel = Picture(1, 1, 1);
  cases.push_back({"interlaced", pixel, {test::PngBuilder::Deflated(pixel.rows)}, false});
  cases.push_back({"interlaced, with rows beyond the last",
                   pixel,
                   {test::PngBuilder::Deflated(Joined(pixel.rows, Bytes(std::size_t{1} << 20, 0)))},
                   true});
  return cases;
}

TEST(DataAfterLastRow, KnownWholeAndBandByBandWithThePictureWhole) {
  const test::ScratchFolder folder;
  for (const TrailCase& c : TrailCases()) {
    SCOPED_TRACE(c.name);
    const PixelImage expected = DecodePicture(c.picture.Bytes());
    ASSERT_FALSE(expected.Facts().data_after_last_row);
    const Bytes file_bytes = c.picture.Bytes(c.idat);
    const std::string file = (folder / "trail.png").string();
    test::WriteBytes(file, file_bytes);

    const PixelImage from_memory = DecodePicture(file_bytes);
    PixelImage from_file;
    LoadPictureFile(from_file, file);
    for (const PixelImage* whole : {&from_memory, static_cast<const PixelImage*>(&from_file)}) {
      EXPECT_FALSE(whole->Facts().ended_early);
      EXPECT_EQ(whole->Facts().data_after_last_row, c.data_after_last_row);
      ASSERT_EQ(whole->Height(), expected.Height());
      ASSERT_EQ(std::memcmp(whole->Data(), expected.Data(), expected.Stride() * expected.Height()), 0);
    }
    if (c.picture.interlace != 0) continue;  // read whole only

    std::unique_ptr<PictureRowReader> reader = OpenPictureRows(file);
    ASSERT_NE(reader, nullptr);
    constexpr std::int32_t kBandRows = 7;  // does not divide the height
    Bytes band(static_cast<std::size_t>(kBandRows * expected.Stride()));
    for (std::int32_t first = 0; first < expected.Height(); first += kBandRows) {
      const std::int32_t count = std::min(kBandRows, expected.Height() - first);
      reader->ReadRows(first, count, band.data());
      ASSERT_EQ(std::memcmp(band.data(), expected.Row(first), static_cast<std::size_t>(count * expected.Stride())), 0)
          << "rows from " << first;
    }
    EXPECT_FALSE(reader->Facts().ended_early);
    EXPECT_EQ(reader->Facts().data_after_last_row, c.data_after_last_row);
  }
}

// A file cut short is damaged, not one with data after its last row.
TEST(DataAfterLastRow, NotSaidOfAFileThatEndsEarly) {
  const test::PngBuilder picture = Picture(40, 30);
  Bytes cut = picture.Bytes({test::PngBuilder::Deflated(Joined(picture.rows, Bytes(1000, 0)))});
  cut.resize(cut.size() / 2);
  const PixelImage damaged = DecodePicture(cut);
  EXPECT_TRUE(damaged.Facts().ended_early);
  EXPECT_FALSE(damaged.Facts().data_after_last_row);
}

}  // namespace
}  // namespace quorvel
