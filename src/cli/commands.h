#pragma once
// The subcommands of quorvel-cli. Each takes the arguments after its name
// and returns the process exit status: 0 done, 1 failed (message printed),
// 2 usage error.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture_metadata.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>& args);
int RunRetouch(const std::vector<std::string>& args);

// Prints "quorvel-cli: <message>" to standard error.
void PrintError(const std::string& message);

// Runs work; returns the message of its failure (a platform error, with a
// library's reason in brackets when it has one; running out of memory; any
// other exception), nothing on success.
std::optional<std::string> FailureMessage(const std::function<void()>& work);

// Runs work; a failure is printed and gives exit status 1, success 0. An
// error with a library's reason is printed as "FILE: message (reason)".
int RunReportingFailures(const std::function<void()>& work);

// Loading and saving pictures for the commands: a failure that carries a
// library's reason names the file it happened to.
void LoadPicture(PixelImage& picture, const std::string& file_name);
// output_root: see FileReplacement (platform/file_io.h).
void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options,
                 const std::string& output_root = {});

// The value of --quality into quality: a whole number 1..100; false (and
// quality unchanged) for anything else.
bool ParseQuality(const std::string& text, int& quality);

// The --quality line of both commands' help.
inline constexpr const char* kQualityHelp =
    "  --quality N      quality of a lossy output, 1..100; defaults: JPEG 92 (full-\n"
    "                   resolution colour from 90 up), WebP 90 (lossless when the\n"
    "                   input was lossless and no quality is given), HEIC 60,\n"
    "                   AVIF 82; BMP, PNG and TIFF are always lossless\n";

}  // namespace quorvel::cli
