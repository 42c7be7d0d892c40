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
#include "retouch/file_failure.h"
#include "retouch/retouch_session.h"

namespace quorvel::cli {

// The whole command line after the program's name: the command it names,
// or the usage, help or version.
int RunCommandLine(std::vector<std::string> args);

int RunConvert(const std::vector<std::string>& args);
int RunRetouch(const std::vector<std::string>& args);

// Prints "quorvel-cli: <message>" to standard error.
void PrintError(const std::string& message);

// Runs work; returns the message of its failure, nothing on success: a
// PlatformError with a library's reason in brackets when it has one,
// running out of memory, or any other exception. A failure that does not
// name its file yet (not a FileFailure) is named after file_name.
std::optional<std::string> FailureMessage(const std::string& file_name, const std::function<void()>& work);

// Runs work; a failure is printed (see FailureMessage) and gives exit
// status 1, success 0.
int RunReportingFailures(const std::string& file_name, const std::function<void()>& work);

// Loading and saving pictures for the commands, what the output could not
// hold printed. Every failure is a FileFailure naming the file.
void LoadPicture(PixelImage& picture, const std::string& file_name);
void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options);

// session.RetouchFile, then what the output could not hold and whether the
// input's pixel data went on after its last row printed with print, after,
// once a run, why faces could not be looked for.
void RetouchFileTelling(RetouchSession& session, const std::string& input, const RetouchOutput& output,
                        const RetouchSettings& settings, const std::function<void(const std::string&)>& print);

// The warning for an input whose pixel data ended early, naming it.
std::string DamagedInputWarning(const std::string& file_name);
// The input's pixel data went on after its last row (the picture is whole).
std::string DataAfterLastRowWarning(const std::string& file_name);

}  // namespace quorvel::cli
