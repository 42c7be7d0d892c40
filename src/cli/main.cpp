// quorvel-cli: the retouching of the Quorvel window, from the command line.

#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/platform_error.h"

namespace {

constexpr const char* kUsage =
    "usage: quorvel-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  convert INPUT OUTPUT   read any BMP file and write it as a 24-bit BMP\n"
    "  retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N] [--pupil N]\n"
    "                       [--whole] [--mask-out FILE]\n"
    "                       retouch as the window does with the sliders at those\n"
    "                       positions (--whole: shade the whole picture, not just\n"
    "                       around the eyes)\n"
    "\n"
    "options:\n"
    "  --help                 show this help\n"
    "  --version              show the version\n";

}  // namespace

namespace quorvel::cli {

void PrintError(const std::string& message) { std::cerr << "quorvel-cli: " << message << '\n'; }

int RunReportingFailures(const std::function<void()>& work) {
  try {
    work();
  } catch (const PlatformError& error) {
    PrintError(error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    PrintError(messages::OutOfMemory());
    return 1;
  } catch (const std::exception& error) {
    // Not a file's failure nor memory's (a filter refusing an argument, a
    // thread that cannot start): still a message and status 1, not an abort.
    PrintError(error.what());
    return 1;
  }
  return 0;
}

}  // namespace quorvel::cli

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "quorvel-cli " QUORVEL_VERSION "\n";
    return 0;
  }
  if (command == "convert") return quorvel::cli::RunConvert(args);
  if (command == "retouch") return quorvel::cli::RunRetouch(args);
  quorvel::cli::PrintError("unknown command '" + command + "' (see quorvel-cli --help)");
  return 2;
}
