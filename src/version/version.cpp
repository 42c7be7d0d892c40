/*
 * Turns the views into one owned string, the commit only when known.
 */
#include "version/version.h"

namespace quorvel {

std::string VersionText() {
  std::string text(ProgramVersion());
  if (!SourceCommit().empty()) text += " (commit " + std::string(SourceCommit()) + ")";
  return text;
}

}  // namespace quorvel
