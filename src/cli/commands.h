#pragma once
// The subcommands of quorvel-cli. Each takes the arguments after its name
// and returns the process exit status: 0 done, 1 failed (message printed),
// 2 usage error.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>& args);
int RunRetouch(const std::vector<std::string>& args);

// Prints "quorvel-cli: <message>" to standard error.
void PrintError(const std::string& message);

// Runs work; returns the message of a platform error or of running out of
// memory, nothing on success.
std::optional<std::string> FailureMessage(const std::function<void()>& work);

// Runs work; a platform error or running out of memory is printed and
// gives exit status 1, success 0.
int RunReportingFailures(const std::function<void()>& work);

}  // namespace quorvel::cli
