#include "app/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace quorvel {

std::string NativeFileName(const QString& file_name) {
  const std::string encoded = QFile::encodeName(file_name).toStdString();
  struct stat status;
  if (!file_name.contains(QChar::ReplacementCharacter) || ::lstat(encoded.c_str(), &status) == 0) return encoded;

  // Look the last part up in its folder, found the same way.
  const QFileInfo info(file_name);
  const QString leaf = info.fileName();
  const std::string folder = NativeFileName(info.path());
  std::string native_leaf = QFile::encodeName(leaf).toStdString();
  if (DIR* entries = ::opendir(folder.c_str())) {
    int matches = 0;
    std::string match;
    while (const dirent* entry = ::readdir(entries)) {
      if (QFile::decodeName(entry->d_name) == leaf) {
        match = entry->d_name;
        ++matches;
      }
    }
    ::closedir(entries);
    if (matches == 1) native_leaf = match;
  }
  return folder.ends_with('/') ? folder + native_leaf : folder + "/" + native_leaf;
}

}  // namespace quorvel
