// quorvel-cli convert INPUT OUTPUT: any BMP file in, a 24-bit BMP file out,
// written as the window's save writes it.

#include <iostream>

#include "cli/commands.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

namespace {
constexpr const char* kConvertUsage = "usage: quorvel-cli convert INPUT OUTPUT\n";
}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kConvertUsage;
    return 0;
  }
  if (args.size() != 2) {
    std::cerr << kConvertUsage;
    return 2;
  }
  return RunReportingFailures([&] {
    PixelImage picture;
    picture.LoadFromFile(args[0]);
    picture.ConvertTo24Bits();
    picture.SaveToFile(args[1]);
  });
}

}  // namespace quorvel::cli
