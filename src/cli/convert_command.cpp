// quorvel-cli convert INPUT OUTPUT [--quality N] [--drop-location]: a picture of any format
// in, written in the format OUTPUT's extension names (BMP for any other
// name), as the window's save writes it.

#include <iostream>

#include "cli/commands.h"
#include "cli/convert_request.h"
#include "retouch/picture_bands.h"

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>& args) {
  std::optional<ConvertRequest> request;
  try {
    request = ParseConvertArguments(args);
    if (!request) return kExitDone;  // help printed
  } catch (const UsageError& error) {
    PrintError(std::string("convert: ") + error.what());
    std::cerr << ConvertHelp();
    return kExitUsage;
  }
  FileFacts input_facts;
  const int status = RunReportingFailures(request->input, [&] {
    EncodeOptions options;
    options.quality = request->quality;
    options.drop_location = request->drop_location;
    std::vector<std::string> warnings;
    const std::optional<FileFacts> facts =
        ConvertInBands(request->input, request->output, options, request->band_rows, warnings);
    for (const std::string& warning : warnings) PrintError(warning);
    if (facts) {
      input_facts = *facts;
      return;
    }
    PixelImage picture;
    LoadPicture(picture, request->input);
    input_facts = picture.Facts();
    picture.ConvertTo24Bits();
    SavePicture(picture, request->output, options);
  });
  if (status != kExitDone) return status;
  if (input_facts.data_after_last_row) PrintError(DataAfterLastRowWarning(request->input));
  const bool damaged = input_facts.ended_early;
  if (!damaged) return kExitDone;
  PrintError(DamagedInputWarning(request->input));
  return kExitDamagedInput;
}

}  // namespace quorvel::cli
