#pragma once
// Which Quorvel this is: the version number, and the commit it was built
// from when the sources were a git checkout.

#include <string>
#include <string_view>

namespace quorvel {

// "0.1.0": the number set in the top CMakeLists.txt.
std::string_view ProgramVersion();

// The abbreviated commit ("-modified" behind it when tracked files had
// changes), or empty when the sources were no git checkout.
std::string_view SourceCommit();

// "0.1.0 (commit 0123456789ab)", or "0.1.0" without a commit.
std::string VersionText();

}  // namespace quorvel
