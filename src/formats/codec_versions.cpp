/*
 * Collects display-ready name and version pairs for the five picture libraries, unpacking or
 * trimming a version where the library doesn't report it as plain digits and dots.
 */
#include "formats/codec_versions.h"

#include <cstdio>  // jpeglib.h needs FILE first
#include <string>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace quorvel {
namespace {

// Two steps are needed: # alone would quote the macro's name, while the outer macro expands it to
// its value first.
#define QUORVEL_STRINGIFY_VALUE(x) #x
#define QUORVEL_STRINGIFY(x) QUORVEL_STRINGIFY_VALUE(x)

// libwebp packs its version as 0xMMmmpp.
std::string WebpVersion() {
  // For example, 0x010203 gives "1.2.3".
  const int packed = WebPGetDecoderVersion();
  return std::to_string((packed >> 16) & 0xff) + "." + std::to_string((packed >> 8) & 0xff) + "." +
         std::to_string(packed & 0xff);
}

// libtiff reports "LIBTIFF, Version 4.5.0\nCopyright ...": the number alone.
std::string TiffVersion() {
  const std::string text = TIFFGetVersion();
  const std::string marker = "Version ";
  const auto start = text.find(marker);
  if (start == std::string::npos) return text.substr(0, text.find('\n'));
  const auto from = start + marker.size();
  // With no space or newline after the number, the count is clipped and the rest of the text is
  // taken.
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

}  // namespace

std::vector<LibraryVersion> CodecLibraryVersions() {
  return {
#ifdef LIBJPEG_TURBO_VERSION
      {"libjpeg-turbo", QUORVEL_STRINGIFY(LIBJPEG_TURBO_VERSION)},
#else
      {"libjpeg", std::to_string(JPEG_LIB_VERSION)},
#endif
      {"libpng", png_get_libpng_ver(nullptr)},
      {"libtiff", TiffVersion()},
      {"libwebp", WebpVersion()},
      {"libheif", heif_get_version()},
  };
}

}  // namespace quorvel
