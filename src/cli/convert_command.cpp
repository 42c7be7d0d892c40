#include "cli/commands.h"

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>&) {
  PrintError("convert: not built yet");
  return 1;
}

}  // namespace quorvel::cli
