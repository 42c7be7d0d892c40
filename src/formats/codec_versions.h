#pragma once
// The photo libraries this build reads and writes pictures with, and their
// versions, for the window's version box.

#include <string>
#include <vector>

namespace quorvel {

struct LibraryVersion {
  std::string name;     // "libpng"
  std::string version;  // "1.6.39"
};

// libjpeg-turbo, libpng, libtiff, libwebp and libheif, as linked (the
// version the running library reports where it reports one).
std::vector<LibraryVersion> CodecLibraryVersions();

}  // namespace quorvel
