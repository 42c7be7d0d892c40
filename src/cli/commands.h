#pragma once
// The subcommands of quorvel-cli. Each takes the arguments after its name
// and returns the process exit status (command_line.h): done, failed
// (message printed), usage error, or done from a damaged input (warning
// printed).
//
// Every message about a file is printed as "quorvel-cli: FILE: message",
// FILE being the file it concerns: the input for a failed read, the output
// for a failed write, the input for anything else that fails on its way.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/picture_metadata.h"
#include "core/pixel_image.h"
#include "core/platform_error.h"

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>& args);
int RunRetouch(const std::vector<std::string>& args);

// Prints "quorvel-cli: <message>" to standard error.
void PrintError(const std::string& message);

// A failure of one file, its message already naming the file; detail as a
// PlatformError's. A type of its own: its message is no error kind's text.
class FileFailure : public std::runtime_error {
 public:
  explicit FileFailure(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}

  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// Runs work; returns the message of its failure, nothing on success: a
// platform error with a library's reason in brackets when it has one,
// running out of memory, or any other exception. A failure that does not
// name its file yet (not a FileFailure) is named after file_name.
std::optional<std::string> FailureMessage(const std::string& file_name, const std::function<void()>& work);

// Runs work; a failure is printed (see FailureMessage) and gives exit
// status 1, success 0.
int RunReportingFailures(const std::string& file_name, const std::function<void()>& work);

// Runs work; its failure becomes a FileFailure naming the file.
void NamingTheFile(const std::string& file_name, const std::function<void()>& work);

// Loading and saving pictures for the commands. Every failure is a
// FileFailure naming the file.
void LoadPicture(PixelImage& picture, const std::string& file_name);
// output_root: see FileReplacement (core/file_io.h).
void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options,
                 const std::string& output_root = {});

// The warning for an input whose pixel data ended early, naming it.
std::string DamagedInputWarning(const std::string& file_name);

}  // namespace quorvel::cli
