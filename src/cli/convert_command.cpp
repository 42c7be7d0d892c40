// quorvel-cli convert INPUT OUTPUT [--quality N]: a picture of any format
// in, written in the format OUTPUT's extension names (BMP for any other
// name), as the window's save writes it.

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

#include "cli/commands.h"
#include "cli/file_identity.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

namespace {

const std::string kConvertUsage = std::string("usage: quorvel-cli convert INPUT OUTPUT [--quality N]\n\n") + kQualityHelp;

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::optional<std::string> quality;
  EncodeOptions options;
  CLI::App app("quorvel-cli convert", "convert");
  app.add_option("files", files);
  app.add_option("--quality", quality);
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them last first
    if (files.size() != 2) throw CLI::ValidationError("convert needs INPUT and OUTPUT");
    if (SameFile(files[1], files[0]))
      throw CLI::ValidationError("the OUTPUT '" + files[1] + "' is the INPUT '" + files[0] + "'");
    if (quality && !ParseQuality(*quality, options.quality))
      throw CLI::ValidationError("--quality takes a whole number in 1..100, not '" + *quality + "'");
  } catch (const CLI::CallForHelp&) {
    std::cout << kConvertUsage;
    return 0;
  } catch (const CLI::ParseError& error) {
    PrintError(std::string("convert: ") + error.what());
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
