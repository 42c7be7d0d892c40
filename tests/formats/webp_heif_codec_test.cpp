// The WebP, HEIC and AVIF codecs against each format's own command-line
// tools (cwebp/dwebp from the webp package, heif-enc/heif-convert from
// libheif-examples): our files decode there, theirs decode here, to the same
// pixels. Metadata and alpha survive a round trip; broken files are invalid
// bitmaps; oversized ones fail before any picture is allocated.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bmp_test_support.h"
#include "core/platform_error.h"
#include "formats/bmp_codec.h"
#include "formats/photo_codecs.h"

namespace quorvel {
namespace {

// An odd-sized crop of the sample portrait: skin, hair and hard edges, and
// odd sides that the 4:2:0 coders must pad.
PixelImage PortraitCrop() {
  const std::vector<std::uint8_t> file = test::ReadBytes(std::filesystem::path(QUORVEL_SAMPLES) / "astronaut.bmp");
  const PixelImage portrait = DecodeBmp(file);
  PixelImage crop;
  crop.SetSize(97, 71);
  for (int y = 0; y < crop.Height(); ++y)
    std::memcpy(crop.Row(y), portrait.Row(y + 120) + 3 * 190, static_cast<std::size_t>(crop.Stride()));
  return crop;
}

// A soft alpha ramp over the picture, with fully transparent and fully
// opaque corners.
void AddAlphaRamp(PixelImage& picture) {
  picture.AddAlpha();
  std::uint8_t* alpha = picture.Alpha();
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      *alpha++ =
          static_cast<std::uint8_t>(std::clamp((x + y) * 255 / (picture.Width() + picture.Height() - 30), 0, 255));
}

Metadata SampleMetadata() {
  Metadata metadata;
  // A little-endian TIFF header, one IFD with Orientation = 1, no next IFD.
  metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/webp\"/>"
      "</rdf:RDF></x:xmpmeta>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  metadata.icc.resize(300);
  for (std::size_t i = 0; i < metadata.icc.size(); ++i) metadata.icc[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::memcpy(metadata.icc.data() + 36, "acsp", 4);
  return metadata;
}

struct Difference {
  double mean = 0;  // mean absolute difference per colour sample
  int max = 0;
};

Difference ColourDifference(const PixelImage& a, const PixelImage& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  Difference difference;
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    difference.mean = difference.max = 255;
    return difference;
  }
  const std::size_t count = static_cast<std::size_t>(a.Stride() * a.Height());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = std::abs(a.Data()[i] - b.Data()[i]);
    sum += d;
    difference.max = std::max(difference.max, d);
  }
  difference.mean = sum / static_cast<double>(count);
  return difference;
}

Difference AlphaDifference(const PixelImage& a, const PixelImage& b) {
  Difference difference;
  if (!a.HasAlpha() || !b.HasAlpha()) {
    ADD_FAILURE() << "alpha missing";
    difference.mean = difference.max = 255;
    return difference;
  }
  const std::size_t count = static_cast<std::size_t>(a.Width()) * static_cast<std::size_t>(a.Height());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = std::abs(a.Alpha()[i] - b.Alpha()[i]);
    sum += d;
    difference.max = std::max(difference.max, d);
  }
  difference.mean = sum / static_cast<double>(count);
  return difference;
}

// PNG is the common ground with the tools; libpng's simplified interface
// reads and writes it in blue, green, red (and alpha) order.
void WritePng(const PixelImage& picture, const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width());
  image.height = static_cast<png_uint_32>(picture.Height());
  image.format = PNG_FORMAT_BGR;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, picture.Data(), 0, nullptr)) << image.message;
}

PixelImage ReadPng(const std::filesystem::path& path) {
  PixelImage picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  picture.SetSize(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height));
  picture.AddAlpha();
  for (std::size_t i = 0; i < bgra.size() / 4; ++i) {
    std::memcpy(picture.Data() + 3 * i, bgra.data() + 4 * i, 3);
    picture.Alpha()[i] = bgra[4 * i + 3];
  }
  return picture;
}

// Runs one of the formats' tools. A missing tool fails the test: these
// checks are the only ones made by someone else's code.
void RunTool(const std::string& command) {
  const std::string program = command.substr(0, command.find(' '));
  if (std::system(("command -v " + program + " >/dev/null").c_str()) != 0) {
    FAIL() << program << " is missing (scripts/install-deps.sh installs it)";
  }
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

struct CodecCase {
  const char* name;
  PictureFormat format;
  bool lossless;  // our encoder is asked for a lossless file
  const char* extension;
  const char* tool_encode;         // "<tool> ... " then the input PNG, the output file is appended
  const char* tool_encode_output;  // the option before the output file name
  const char* tool_decode;         // "<tool> <file> <option> <png>"
  const char* tool_decode_output;
  double max_mean_difference;  // against the source, per colour sample
  bool alpha_exact;            // the alpha channel is coded without loss
};

void PrintTo(const CodecCase& codec, std::ostream* out) { *out << codec.name; }

std::vector<std::uint8_t> EncodeWith(const CodecCase& codec, const PixelImage& picture) {
  if (codec.format == PictureFormat::kWebp) return EncodeWebp(picture, EncodeOptions{});
  return EncodeHeif(picture, codec.format, EncodeOptions{});
}

PixelImage DecodeWith(const CodecCase& codec, const std::vector<std::uint8_t>& bytes,
                      std::int64_t max_pixels = PixelImage::kMaxPixels) {
  if (codec.format == PictureFormat::kWebp) return DecodeWebp(bytes, max_pixels);
  return DecodeHeif(bytes, max_pixels);
}

// Decoding fails as an invalid bitmap whose detail starts with reason.
void ExpectInvalidBitmap(const CodecCase& codec, const std::vector<std::uint8_t>& bytes, const std::string& reason) {
  try {
    DecodeWith(codec, bytes);
    ADD_FAILURE() << "decoded a broken file";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kInvalidBitmap);
    EXPECT_EQ(error.Detail().rfind(reason, 0), 0u) << error.Detail();
  }
}

class WebpHeifCodecTest : public ::testing::TestWithParam<CodecCase> {
 protected:
  // The crop, marked as coming from a lossless or a lossy source so that
  // the WebP encoder picks the case's mode.
  PixelImage Source() const {
    PixelImage picture = PortraitCrop();
    Metadata metadata;
    metadata.lossless = GetParam().lossless;
    picture.SetMetadata(metadata);
    return picture;
  }

  const test::ScratchFolder folder_;
};

TEST_P(WebpHeifCodecTest, OurFileDecodesInTheFormatsToolToTheSamePixels) {
  const CodecCase& codec = GetParam();
  const PixelImage source = Source();
  const std::vector<std::uint8_t> file = EncodeWith(codec, source);
  const std::filesystem::path ours = folder_ / (std::string("ours.") + codec.extension);
  test::WriteBytes(ours, file);
  const std::filesystem::path png = folder_ / "theirs.png";
  ASSERT_NO_FATAL_FAILURE(RunTool(std::string(codec.tool_decode) + " " + Quoted(ours) + " " + codec.tool_decode_output +
                                  " " + Quoted(png)));

  const PixelImage theirs = ReadPng(png);
  const PixelImage decoded = DecodeWith(codec, file);
  EXPECT_EQ(ColourDifference(decoded, theirs).max, 0) << "our decoder and the tool disagree";
  const Difference difference = ColourDifference(decoded, source);
  if (codec.lossless) {
    EXPECT_EQ(difference.max, 0);
  } else {
    EXPECT_LE(difference.mean, codec.max_mean_difference);
  }
  EXPECT_EQ(decoded.GetMetadata().source_format, codec.format);
  EXPECT_EQ(decoded.GetMetadata().lossless, codec.lossless);
  EXPECT_FALSE(decoded.HasAlpha());
}

TEST_P(WebpHeifCodecTest, ToolsFileDecodesHereAsInTheTool) {
  const CodecCase& codec = GetParam();
  const PixelImage source = Source();
  const std::filesystem::path png = folder_ / "source.png";
  ASSERT_NO_FATAL_FAILURE(WritePng(source, png));
  const std::filesystem::path theirs = folder_ / (std::string("theirs.") + codec.extension);
  ASSERT_NO_FATAL_FAILURE(RunTool(std::string(codec.tool_encode) + " " + Quoted(png) + " " + codec.tool_encode_output +
                                  " " + Quoted(theirs)));
  const std::filesystem::path decoded_png = folder_ / "decoded.png";
  ASSERT_NO_FATAL_FAILURE(RunTool(std::string(codec.tool_decode) + " " + Quoted(theirs) + " " +
                                  codec.tool_decode_output + " " + Quoted(decoded_png)));

  const PixelImage decoded = DecodeWith(codec, test::ReadBytes(theirs));
  EXPECT_EQ(ColourDifference(decoded, ReadPng(decoded_png)).max, 0) << "our decoder and the tool disagree";
  const Difference difference = ColourDifference(decoded, source);
  if (codec.lossless) {
    EXPECT_EQ(difference.max, 0);
  } else {
    EXPECT_LE(difference.mean, codec.max_mean_difference);
  }
  EXPECT_EQ(decoded.GetMetadata().source_format, codec.format);
  EXPECT_EQ(decoded.GetMetadata().lossless, codec.lossless);
}

TEST_P(WebpHeifCodecTest, MetadataBytesAndAlphaSurviveARoundTrip) {
  const CodecCase& codec = GetParam();
  PixelImage source = PortraitCrop();
  Metadata metadata = SampleMetadata();
  metadata.lossless = codec.lossless;
  source.SetMetadata(metadata);
  AddAlphaRamp(source);

  const PixelImage decoded = DecodeWith(codec, EncodeWith(codec, source));
  EXPECT_EQ(decoded.GetMetadata().exif, metadata.exif);
  EXPECT_EQ(decoded.GetMetadata().xmp, metadata.xmp);
  EXPECT_EQ(decoded.GetMetadata().icc, metadata.icc);
  ASSERT_TRUE(decoded.HasAlpha());
  const Difference alpha = AlphaDifference(decoded, source);
  if (codec.alpha_exact) {
    EXPECT_EQ(alpha.max, 0);
  } else {
    EXPECT_LE(alpha.mean, 1.0);
  }
  const Difference colours = ColourDifference(decoded, source);
  if (codec.lossless) {
    EXPECT_EQ(colours.max, 0) << "colours under transparent pixels must be kept too";
  } else {
    EXPECT_LE(colours.mean, codec.max_mean_difference);
  }
}

// Cut short anywhere, or with its container header broken, a file is an
// invalid bitmap with the decoder's reason.
TEST_P(WebpHeifCodecTest, TruncatedAndCorruptFilesAreInvalidBitmaps) {
  const CodecCase& codec = GetParam();
  const std::vector<std::uint8_t> file = EncodeWith(codec, Source());
  const std::string prefix = codec.format == PictureFormat::kWebp ? "WebP: " : "HEIF: ";
  std::vector<std::vector<std::uint8_t>> broken;
  for (const std::size_t length : {std::size_t{0}, std::size_t{11}, std::size_t{40}, file.size() / 2, file.size() - 1})
    broken.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
  std::vector<std::uint8_t> bad_box = file;  // the first chunk's or box's name
  std::memcpy(bad_box.data() + (codec.format == PictureFormat::kWebp ? 12 : 4), "zzzz", 4);
  broken.push_back(bad_box);
  std::vector<std::uint8_t> noise(file.size());
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  std::copy(file.begin(), file.begin() + 24, noise.begin());  // a right header over noise
  broken.push_back(noise);

  for (const std::vector<std::uint8_t>& bytes : broken) {
    SCOPED_TRACE(bytes.size());
    ExpectInvalidBitmap(codec, bytes, prefix);
  }
}

TEST_P(WebpHeifCodecTest, PictureBeyondThePixelLimitIsOutOfMemory) {
  const CodecCase& codec = GetParam();
  const PixelImage source = Source();
  const std::vector<std::uint8_t> file = EncodeWith(codec, source);
  const std::int64_t pixels = std::int64_t{source.Width()} * source.Height();
  EXPECT_EQ(DecodeWith(codec, file, pixels).Width(), source.Width());
  try {
    DecodeWith(codec, file, pixels - 1);
    ADD_FAILURE() << "decoded beyond the limit";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOutOfMemory);
  }
}

const CodecCase kCodecs[] = {
    {"WebpLossless", PictureFormat::kWebp, true, "webp", "cwebp -quiet -lossless -exact", "-o", "dwebp -quiet", "-o", 0,
     true},
    {"WebpLossy", PictureFormat::kWebp, false, "webp", "cwebp -quiet -q 90", "-o", "dwebp -quiet", "-o", 3.0, true},
    {"Heic", PictureFormat::kHeif, false, "heic", "heif-enc -q 60", "-o", "heif-convert", "", 3.0, false},
    {"Avif", PictureFormat::kAvif, false, "avif", "heif-enc -A -q 82", "-o", "heif-convert", "", 3.0, true},
};
INSTANTIATE_TEST_SUITE_P(Formats, WebpHeifCodecTest, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<CodecCase>& row) { return std::string(row.param.name); });

// Tiny files that declare a huge picture fail on the declared size, before
// a decoder could allocate it.
// Found by the fuzzer: an AVIF whose colour description (nclx) has code
// points out of range. libheif gives the description with its error; it
// leaked (LeakSanitizer saw it). The picture decodes without it.
TEST(WebpHeifCodec, ColourDescriptionOutOfRangeIsLeftOutAndFreed) {
  const std::string file = std::string(QUORVEL_TESTDATA) + "/fuzz-findings/avif-nclx-out-of-range.avif";
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 350u);
  const PixelImage picture = DecodeHeif(bytes, PixelImage::kMaxPixels);
  EXPECT_FALSE(picture.Empty());
  EXPECT_TRUE(picture.GetMetadata().icc.empty());
}

TEST(WebpHeifCodec, DeclaredHugePictureIsOutOfMemoryWithoutDecoding) {
  PixelImage picture;
  picture.SetSize(8, 8);
  Metadata lossless;
  lossless.lossless = true;
  picture.SetMetadata(lossless);
  // A lossless bitstream: "VP8L" chunk at 12, signature byte at 20, then
  // 14 bits each of width - 1 and height - 1.
  std::vector<std::uint8_t> webp = EncodeWebp(picture, EncodeOptions{});
  ASSERT_EQ(std::memcmp(webp.data() + 12, "VP8L", 4), 0);
  std::uint32_t header = 0;
  for (int i = 3; i >= 0; --i) header = header << 8 | webp[21 + static_cast<std::size_t>(i)];
  header = (header & 0xF0000000u) | 15999u | 15999u << 14;
  for (int i = 0; i < 4; ++i) webp[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header >> (8 * i));
  try {
    DecodeWebp(webp, std::int64_t{1} << 24);
    ADD_FAILURE() << "decoded a 16000 x 16000 WebP";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOutOfMemory);
  }

  // Every spatial extent property of the HEIC ("ispe", version and flags,
  // then 32-bit width and height; a small picture is a grid over a larger
  // coded tile) says 20000 x 20000.
  std::vector<std::uint8_t> heic = EncodeHeif(picture, PictureFormat::kHeif, EncodeOptions{});
  const std::string ispe = "ispe";
  int patched = 0;
  for (auto at = heic.begin(); (at = std::search(at, heic.end(), ispe.begin(), ispe.end())) != heic.end(); at += 4) {
    const std::uint8_t twenty_thousand[] = {0, 0, 0x4E, 0x20};
    std::copy(std::begin(twenty_thousand), std::end(twenty_thousand), at + 8);
    std::copy(std::begin(twenty_thousand), std::end(twenty_thousand), at + 12);
    ++patched;
  }
  ASSERT_GT(patched, 0);
  try {
    DecodeHeif(heic, PixelImage::kMaxPixels);
    ADD_FAILURE() << "decoded a 20000 x 20000 HEIC";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOutOfMemory);
  }

  // The grid's own canvas (version 0, flags 0, one row and column, 16-bit
  // width and height), which libheif would allocate and fill, says
  // 30000 x 30000 while every declared size stays 8 x 8.
  heic = EncodeHeif(picture, PictureFormat::kHeif, EncodeOptions{});
  const std::uint8_t grid_8x8[] = {0, 0, 0, 0, 0, 8, 0, 8};
  const auto grid = std::search(heic.begin(), heic.end(), std::begin(grid_8x8), std::end(grid_8x8));
  ASSERT_NE(grid, heic.end());
  const std::uint8_t thirty_thousand_squared[] = {0x75, 0x30, 0x75, 0x30};
  std::copy(std::begin(thirty_thousand_squared), std::end(thirty_thousand_squared), grid + 4);
  try {
    DecodeHeif(heic, PixelImage::kMaxPixels);
    ADD_FAILURE() << "decoded a 30000 x 30000 grid";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kOutOfMemory);
  }
}

// EXIF, ICC and XMP chunks put in by webpmux are read, and ours are read
// back by webpmux, byte for byte.
TEST(WebpHeifCodec, WebpChunksAgreeWithWebpmux) {
  const test::ScratchFolder folder;
  const Metadata metadata = SampleMetadata();
  test::WriteBytes(folder / "exif", metadata.exif);
  test::WriteBytes(folder / "icc", metadata.icc);
  test::WriteBytes(folder / "xmp", metadata.xmp);
  PixelImage picture = PortraitCrop();
  test::WriteBytes(folder / "bare.webp", EncodeWebp(picture, EncodeOptions{}));
  ASSERT_NO_FATAL_FAILURE(RunTool("webpmux -set exif " + Quoted(folder / "exif") + " " + Quoted(folder / "bare.webp") +
                                  " -o " + Quoted(folder / "a.webp")));
  ASSERT_NO_FATAL_FAILURE(RunTool("webpmux -set icc " + Quoted(folder / "icc") + " " + Quoted(folder / "a.webp") +
                                  " -o " + Quoted(folder / "b.webp")));
  ASSERT_NO_FATAL_FAILURE(RunTool("webpmux -set xmp " + Quoted(folder / "xmp") + " " + Quoted(folder / "b.webp") +
                                  " -o " + Quoted(folder / "theirs.webp")));
  const PixelImage theirs = DecodeWebp(test::ReadBytes(folder / "theirs.webp"), PixelImage::kMaxPixels);
  EXPECT_EQ(theirs.GetMetadata().exif, metadata.exif);
  EXPECT_EQ(theirs.GetMetadata().icc, metadata.icc);
  EXPECT_EQ(theirs.GetMetadata().xmp, metadata.xmp);

  picture.SetMetadata(metadata);
  test::WriteBytes(folder / "ours.webp", EncodeWebp(picture, EncodeOptions{}));
  for (const char* chunk : {"exif", "icc", "xmp"}) {
    const std::filesystem::path got = folder / (std::string("got-") + chunk);
    ASSERT_NO_FATAL_FAILURE(
        RunTool(std::string("webpmux -get ") + chunk + " " + Quoted(folder / "ours.webp") + " -o " + Quoted(got)));
    EXPECT_EQ(test::ReadBytes(got), test::ReadBytes(folder / chunk)) << chunk;
  }
}

}  // namespace
}  // namespace quorvel
