// quorvel-cli convert INPUT OUTPUT: any BMP file in, a 24-bit BMP file out,
// written as the window's save writes it.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

namespace {
constexpr const char* kConvertUsage = "usage: quorvel-cli convert INPUT OUTPUT\n";
}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  CLI::App app("quorvel-cli convert", "convert");
  app.add_option("files", files);
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them last first
    if (files.size() != 2) throw CLI::ValidationError("convert needs INPUT and OUTPUT");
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
    picture.LoadFromFile(files[0]);
    picture.ConvertTo24Bits();
    picture.SaveToFile(files[1]);
  });
}

}  // namespace quorvel::cli
