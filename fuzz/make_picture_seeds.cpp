// Writes small pictures of every format the encoders can write, with and
// without alpha and metadata, and the hand-made hostile files (headers that
// promise far more than their data) into a folder: the starting corpus of
// the picture decoding fuzzer.
//   make_picture_seeds FOLDER

#include <cstdio>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"
#include "tests/formats/hostile_pictures.h"

using namespace quorvel;

namespace {

PixelImage SeedPicture(int width, int height, bool alpha) {
  PixelImage picture;
  picture.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, static_cast<ColorValue>((x * 40) | (y * 30) << 8 | ((x ^ y) * 20) << 16));
  }
  if (alpha) {
    picture.AddAlpha();
    for (int i = 0; i < width * height; ++i) picture.Alpha()[i] = static_cast<std::uint8_t>(i * 9);
  }
  return picture;
}

// EXIF with orientation 6 (little-endian), a tiny XMP packet and a made-up
// profile: enough for the decoders' metadata paths.
Metadata SeedMetadata() {
  Metadata metadata;
  metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  metadata.xmp.assign(xmp.begin(), xmp.end());
  metadata.icc.assign(200, 0);
  metadata.icc[3] = 200;
  return metadata;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* extension;
    PictureFormat format;
    int quality;
  } kinds[] = {{"jpg", PictureFormat::kJpeg, 92}, {"q50.jpg", PictureFormat::kJpeg, 50},
               {"png", PictureFormat::kPng, 0},   {"tif", PictureFormat::kTiff, 0},
               {"webp", PictureFormat::kWebp, 0}, {"heic", PictureFormat::kHeif, 0},
               {"avif", PictureFormat::kAvif, 0}};
  int written = 0;
  for (const auto& kind : kinds) {
    for (const bool alpha : {false, true}) {
      for (const bool metadata : {false, true}) {
        PixelImage picture = SeedPicture(metadata ? 6 : 9, metadata ? 9 : 5, alpha);
        if (metadata) picture.SetMetadata(SeedMetadata());
        const std::string name =
            folder + "/seed" + (alpha ? "-alpha" : "") + (metadata ? "-meta" : "") + "." + kind.extension;
        try {
          WriteFileReplacing(name, EncodePicture(picture, kind.format, {kind.quality}));
          ++written;
        } catch (const PlatformError& error) {
          std::fprintf(stderr, "make_picture_seeds: %s: %s (%s)\n", name.c_str(), error.what(), error.Detail().c_str());
        }
      }
    }
  }
  for (const testing::HostilePicture& hostile : testing::HostilePictures()) {
    if (hostile.sparse_size != 0) continue;  // a gigabyte of nothing is no seed
    testing::WriteHostilePicture(hostile, folder);
    ++written;
  }
  std::printf("%d seed pictures in %s\n", written, folder.c_str());
  return 0;
}
