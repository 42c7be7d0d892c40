#pragma once
// Whether two file names stand for one file, however each is spelled:
// relative or absolute, through "..", symbolic links or hard links, and
// whether or not the file exists yet.

#include <string>

namespace quorvel::cli {

// The file a name stands for: its device and inode when it exists (so hard
// links are one file), otherwise its absolute path with the folders and any
// final symbolic links resolved, as a save would resolve them.
std::string FileIdentity(const std::string& file_name);

bool SameFile(const std::string& a, const std::string& b);

}  // namespace quorvel::cli
