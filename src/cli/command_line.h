#pragma once
// What both commands' command lines share: the usage error, the checks CLI11
// leaves to us, and CLI11's own refusals told in the program's words.

#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace quorvel::cli {

// A wrong command line: the message says what was wrong; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exit statuses of quorvel-cli.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written
inline constexpr int kExitUsage = 2;
// Done, but an input's pixel data ended early: the output holds what it had.
inline constexpr int kExitDamagedInput = 3;

// Whole number in minimum..maximum, or a usage error naming the option.
int WholeNumber(const std::string& option, const std::string& text, int minimum, int maximum);

// Refuses, before CLI11 reads them, an option that needs a value given none
// or another option instead (--mask-out --whole), which CLI11 would take
// silently.
void RefuseMissingValues(const CLI::App& app, const std::vector<std::string>& args);

// Parses args with app (GNU forms: --opt=value, -j4, -- before names that
// start with "-"). Returns false when help was asked for. Throws UsageError
// for an option app does not know and for CLI11's own refusals.
bool ParseCommandLine(CLI::App& app, const std::vector<std::string>& args);

// The lines of both commands' help about what goes into the file written
// (--quality, --drop-location).
std::string SavedFileHelp();

}  // namespace quorvel::cli
