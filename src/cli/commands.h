#pragma once
// The subcommands of quorvel-cli. Each takes the arguments after its name
// and returns the process exit status: 0 done, 1 failed (message printed),
// 2 usage error.

#include <functional>
#include <string>
#include <vector>

namespace quorvel::cli {

int RunConvert(const std::vector<std::string>& args);
int RunRetouch(const std::vector<std::string>& args);

// Prints "quorvel-cli: <message>" to standard error.
void PrintError(const std::string& message);

// Runs work; any failure (a platform error, running out of memory, any
// other exception) is printed and gives exit status 1, success 0.
int RunReportingFailures(const std::function<void()>& work);

}  // namespace quorvel::cli
