// The command line of `quorvel-cli convert INPUT OUTPUT [--quality N] [--drop-location]`.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/convert_request.h"
#include "cli/file_identity.h"
#include "core/interface_text.h"

namespace quorvel::cli {

// Printed on standard output when help is asked for, and on standard error after a wrong command
// line (see RunConvert).
std::string ConvertHelp() {
  return Translate("quorvel-cli", "使い方: quorvel-cli convert INPUT OUTPUT [--quality N] [--drop-location]\n\n") +
         SavedFileHelp();
}

std::optional<ConvertRequest> ParseConvertArguments(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  // CLI11 stores the raw text only; the ranges are checked after the parse, so that a bad number
  // gets WholeNumber's message.
  std::string quality, band_rows;
  CLI::App app("quorvel-cli convert", "convert");
  app.add_option("files", files);
  app.add_option("--quality", quality)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool drop_location = false;
  app.add_flag("--drop-location", drop_location);
  // As for retouch: for comparing the two ways, so left out of the help.
  app.add_option("--band-rows", band_rows)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group("");
  if (!ParseCommandLine(app, args)) {
    std::cout << ConvertHelp();
    return std::nullopt;
  }
  if (files.size() != 2) throw UsageError(Translate("quorvel-cli", "convert には INPUT と OUTPUT が必要です"));
  ConvertRequest request;
  request.input = files[0];
  request.output = files[1];
  request.drop_location = drop_location;
  // Compared by device and inode where the file exists, so a symbolic link, a hard link or another
  // spelling of INPUT is refused too, before anything is written.
  if (SameFile(request.output, request.input))
    throw UsageError(Arg(Translate("quorvel-cli", "OUTPUT '%1' は INPUT '%2' と同じファイルです"),
                         {PrintableFileName(request.output), PrintableFileName(request.input)}));
  // Left out, quality stays 0, which means the format's default; 0 itself cannot be typed.
  if (app.count("--quality") > 0) request.quality = WholeNumber("--quality", quality, 1, 100);
  if (!band_rows.empty()) request.band_rows = WholeNumber("--band-rows", band_rows, 0, 1 << 20);
  return request;
}

}  // namespace quorvel::cli
