// quorvel-cli: the retouching of the Quorvel window, from the command line.

#include <charconv>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "platform/file_io.h"
#include "platform/platform_error.h"
#include "version/version.h"

namespace {

const std::string kUsage = std::string(
    "usage: quorvel-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  convert INPUT OUTPUT [--quality N]\n"
    "                       read a picture and write it in the format OUTPUT's\n"
    "                       extension names\n"
    "  retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N] [--pupil N]\n"
    "                       [--whole] [--scale auto|native] [--mask-out FILE] [--quality N]\n"
    "  retouch INPUT... -o OUTDIR [options]\n"
    "                       retouch as the window does with the sliders at those\n"
    "                       positions (--whole: shade the whole picture, not just\n"
    "                       around the eyes); see quorvel-cli retouch --help\n"
    "\n"
    "pictures: BMP, JPEG, PNG, TIFF, WebP, HEIC and AVIF are read whatever the\n"
    "  file's name; the output is written in the format its extension names\n"
    "  (.bmp .jpg .jpeg .png .tif .tiff .webp .heic .heif .avif, any case), as\n"
    "  BMP under any other name. Both commands take:\n") +
    quorvel::cli::kQualityHelp +
    "\n"
    "options:\n"
    "  --help                 show this help\n"
    "  --version              show the version\n";

}  // namespace

namespace quorvel::cli {

// One write a line, so that lines of files retouched at once do not mix.
void PrintError(const std::string& message) { std::cerr << ("quorvel-cli: " + message + '\n'); }

std::optional<std::string> FailureMessage(const std::function<void()>& work) {
  try {
    work();
  } catch (const PlatformError& error) {
    if (error.Detail().empty()) return std::string(error.what());
    return std::string(error.what()) + " (" + error.Detail() + ")";
  } catch (const std::bad_alloc&) {
    return messages::OutOfMemory();
  } catch (const std::exception& error) {
    // Not a file's failure nor memory's (a filter refusing an argument, a
    // thread that cannot start): still a message and status 1, not an abort.
    return std::string(error.what());
  }
  return std::nullopt;
}

int RunReportingFailures(const std::function<void()>& work) {
  const std::optional<std::string> failure = FailureMessage(work);
  if (!failure) return 0;
  PrintError(*failure);
  return 1;
}

namespace {

// The file's name before a message that carries a library's reason (the
// plain messages name their file already, or concern none).
template <typename Work>
void NamingTheFile(const std::string& file_name, Work work) {
  try {
    work();
  } catch (const PlatformError& error) {
    if (error.Detail().empty() || std::string_view(error.what()).find(file_name) != std::string_view::npos) throw;
    throw PlatformError(file_name + ": " + error.what(), error.Detail());
  }
}

}  // namespace

void LoadPicture(PixelImage& picture, const std::string& file_name) {
  NamingTheFile(file_name, [&] { picture.LoadFromFile(file_name); });
  // The window shows an empty file as an empty picture; here it would
  // become an empty output, replacing whatever was there.
  if (picture.Empty()) throw PlatformError(file_name + ": no picture in the file (it is empty)");
}

void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options,
                 const std::string& output_root) {
  // What the output format could not hold (a profile too large for a JPEG
  // segment, say) is left out; the user is told, naming the file.
  std::vector<std::string> warnings;
  EncodeOptions told = options;
  told.warnings = &warnings;
  NamingTheFile(file_name, [&] { picture.SaveToFile(file_name, told, output_root); });
  for (const std::string& warning : warnings) PrintError(file_name + ": " + warning);
}

bool ParseQuality(const std::string& text, int& quality) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 100) return false;
  quality = value;
  return true;
}

}  // namespace quorvel::cli

int main(int argc, char** argv) {
  quorvel::IgnoreWriteSignals();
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
    std::cout << "quorvel-cli " << quorvel::VersionText() << "\n";
    return 0;
  }
  if (command == "convert") return quorvel::cli::RunConvert(args);
  if (command == "retouch") return quorvel::cli::RunRetouch(args);
  quorvel::cli::PrintError("unknown command '" + command + "' (see quorvel-cli --help)");
  return 2;
}
