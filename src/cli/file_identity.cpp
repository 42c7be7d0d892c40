#include "cli/file_identity.h"

#include <sys/stat.h>

#include <filesystem>

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

// The kernel's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// The absolute path a name leads to, links followed even where they end in
// a file that does not exist yet.
fs::path ResolvedName(const std::string& file_name) {
  std::error_code error;
  fs::path path = fs::absolute(file_name, error);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    path = fs::weakly_canonical(path.parent_path(), error) / path.filename();
    if (!fs::is_symlink(path, error)) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal();
}

}  // namespace

std::string FileIdentity(const std::string& file_name) {
  const fs::path resolved = ResolvedName(file_name);
  struct stat info {};
  if (::stat(file_name.c_str(), &info) == 0 || ::stat(resolved.c_str(), &info) == 0)
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  return "path " + resolved.string();
}

bool SameFile(const std::string& a, const std::string& b) { return FileIdentity(a) == FileIdentity(b); }

}  // namespace quorvel::cli
