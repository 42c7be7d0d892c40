#pragma once
// quorvel-cli started as a program, for what only a process shows: its exit
// status, what it prints, how it meets signals and limits. Everything else
// the tests call as a library (src/cli, src/retouch).

#include <string>

namespace quorvel::testing {

struct CliRun {
  int status;          // the exit status; -1 when a signal ended the program
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct CliRunOptions {
  std::string folder;  // run there; empty: the test's own folder
  // Shell commands run before the program, in the same shell (such as
  // "ulimit -v 100000;"), and a command it is run under (such as
  // "runuser -u nobody --").
  std::string limits;
  std::string wrapper;
  std::string program = QUORVEL_CLI;
};

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
// shadow memory needs more address space than a run under a tight
// `ulimit -v` leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Runs the program with arguments, written as on a shell's command line
// (the caller quotes them).
CliRun RunCli(const std::string& arguments, const CliRunOptions& options = {});

// A word of a shell command line: in single quotes, each quote in it
// closed, escaped and opened again.
std::string ShellQuoted(const std::string& text);

}  // namespace quorvel::testing
