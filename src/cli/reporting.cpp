// How quorvel-cli tells of failures: messages on standard error, each
// naming the file it concerns.

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/interface_text.h"
#include "core/platform_error.h"

namespace quorvel::cli {

// One write a line, so that lines of files retouched at once do not mix.
void PrintError(const std::string& message) { std::cerr << ("quorvel-cli: " + message + '\n'); }

std::optional<std::string> FailureMessage(const std::string& file_name, const std::function<void()>& work) {
  const auto named = [&](const std::string& message) {
    return file_name.empty() ? message : PrintableFileName(file_name) + ": " + message;
  };
  try {
    work();
  } catch (const FileFailure& failure) {
    if (failure.Detail().empty()) return std::string(failure.what());
    return std::string(failure.what()) + " (" + failure.Detail() + ")";
  } catch (const PlatformError& error) {
    if (error.Detail().empty()) return named(error.what());
    return named(std::string(error.what()) + " (" + error.Detail() + ")");
  } catch (const std::bad_alloc&) {
    return named(ErrorText(ErrorKind::kOutOfMemory));
  } catch (const std::exception& error) {
    // Not a file's failure nor memory's (a filter refusing an argument, a
    // thread that cannot start): still a message and status 1, not an abort.
    return named(error.what());
  }
  return std::nullopt;
}

int RunReportingFailures(const std::string& file_name, const std::function<void()>& work) {
  const std::optional<std::string> failure = FailureMessage(file_name, work);
  if (!failure) return kExitDone;
  PrintError(*failure);
  return kExitFailed;
}

void LoadPicture(PixelImage& picture, const std::string& file_name) { LoadPictureNamingFailures(picture, file_name); }

void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options) {
  std::vector<std::string> warnings;
  SavePictureNamingFailures(picture, file_name, options, warnings);
  for (const std::string& warning : warnings) PrintError(warning);
}

std::string DataAfterLastRowWarning(const std::string& file_name) {
  return Arg(Translate("quorvel-cli", "警告: %1: 画素データが最後の行の後も続いています (その先は読んでいません)"),
             PrintableFileName(file_name));
}

std::string DamagedInputWarning(const std::string& file_name) {
  return PrintableFileName(file_name) + ": " +
         Translate("quorvel-cli", "ファイルが途中で終わっています: 読めた所まで処理しました");
}

}  // namespace quorvel::cli
