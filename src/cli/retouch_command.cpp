#include "cli/commands.h"

namespace quorvel::cli {

int RunRetouch(const std::vector<std::string>&) {
  PrintError("retouch: not built yet");
  return 1;
}

}  // namespace quorvel::cli
