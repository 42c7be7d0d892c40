// quorvel-cli: the retouching of the Quorvel window, from the command line.

#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/file_io.h"
#include "i18n/translations.h"

int main(int argc, char** argv) {
  quorvel::IgnoreWriteSignals();
  quorvel::RemoveTemporaryFilesOnSignals();
  quorvel::UseInterfaceLanguage(quorvel::InterfaceLanguageFromEnvironment());
  return quorvel::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
