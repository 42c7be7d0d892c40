#pragma once
// What `quorvel-cli convert` was asked to do, read from its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace quorvel::cli {

struct ConvertRequest {
  std::string input;
  std::string output;
  int quality = 0;                        // 1..100 for a lossy output; 0: the format's default
  bool drop_location = false;             // the photo's location left out of the output's metadata
  std::optional<std::int32_t> band_rows;  // as for retouch: 0 holds the picture whole
};

// Reads the arguments after "convert". Throws UsageError for a wrong
// command line; returns nothing when help was asked for (and printed).
std::optional<ConvertRequest> ParseConvertArguments(const std::vector<std::string>& args);

// The help of convert, in the program's words.
std::string ConvertHelp();

}  // namespace quorvel::cli
