// quorvel-cli convert INPUT OUTPUT [--quality N]: a picture of any format
// in, written in the format OUTPUT's extension names (BMP for any other
// name), as the window's save writes it.

#include <iostream>

#include "cli/commands.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

namespace {

const std::string kConvertUsage = std::string("usage: quorvel-cli convert INPUT OUTPUT [--quality N]\n\n") + kQualityHelp;

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kConvertUsage;
    return 0;
  }
  std::vector<std::string> files;
  EncodeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--quality") {
      files.push_back(args[i]);
    } else if (i + 1 >= args.size() || !ParseQuality(args[++i], options.quality)) {
      PrintError("convert: --quality takes a whole number in 1..100");
      std::cerr << kConvertUsage;
      return 2;
    }
  }
  if (files.size() != 2) {
    std::cerr << kConvertUsage;
    return 2;
  }
  return RunReportingFailures([&] {
    PixelImage picture;
    LoadPicture(picture, files[0]);
    picture.ConvertTo24Bits();
    SavePicture(picture, files[1], options);
  });
}

}  // namespace quorvel::cli
