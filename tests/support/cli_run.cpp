/*
 * Builds one shell command line from the options, runs it synchronously with both streams
 * redirected to temporary files, then reads those files back into the returned struct.
 */
#include "cli_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::testing {

namespace {

// Reading also removes the file, so a run leaves none behind; a file that was never created gives
// an empty string.
std::string TakeText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(file);
  return text.str();
}

}  // namespace

// For example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CliRun RunCli(const std::string& arguments, const CliRunOptions& options) {
  // The streams go to files of their own, named after this process and run.
  static int runs = 0;
  const std::filesystem::path stem = std::filesystem::temp_directory_path() /
                                     ("quorvel_cli_run_" + std::to_string(::getpid()) + "_" + std::to_string(++runs));
  const std::filesystem::path out = stem.string() + ".out", err = stem.string() + ".err";
  std::string command;
  if (!options.folder.empty()) command += "cd " + ShellQuoted(options.folder) + " && ";
  // The redirections stand outside the parentheses, so they also catch what the limits commands
  // print. The arguments go in unquoted for the shell to split.
  command += "(" + options.limits + " exec " + options.wrapper + " " + ShellQuoted(options.program) + " " + arguments +
             ") >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
  const int status = std::system(command.c_str());
  // A program that can't be found doesn't end here: the shell reports that as exit status 127.
  if (status == -1) throw std::runtime_error("no shell for: " + command);
  CliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, TakeText(out), TakeText(err)};
  return run;
}

}  // namespace quorvel::testing
