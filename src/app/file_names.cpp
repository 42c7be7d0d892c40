#include "app/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/main_form_dialogs.h"
#include "core/interface_text.h"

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

QString PrintableFileName(const QString& file_name) {
  return QString::fromStdString(quorvel::PrintableFileName(file_name.toStdString()));
}

QString ProposedSaveName(const QString& loaded_file) {
  if (loaded_file.isEmpty()) return QString();
  const QFileInfo loaded(loaded_file);
  const QString name = loaded.fileName();
  // The extension is what follows the last dot, when the name is more than it.
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString proposed =
      dot > 0 ? name.left(dot) + "_retouched" + name.mid(dot) : name + "_retouched";
  return loaded.absoluteDir().filePath(proposed);
}

int PictureFilterOfName(const QString& file_name) {
  const QString suffix = QFileInfo(file_name).suffix();
  if (suffix.isEmpty()) return 0;
  // The single-format filters, each "NAME (*.ext ...)", from the bitmap one on.
  static const QRegularExpression kPatterns(R"(\*\.(\w+))");
  for (int filter = 1; filter < static_cast<int>(std::size(kPictureFilters)); ++filter) {
    auto patterns = kPatterns.globalMatch(QString::fromUtf8(kPictureFilters[filter]));
    while (patterns.hasNext())
      if (patterns.next().captured(1).compare(suffix, Qt::CaseInsensitive) == 0) return filter;
  }
  return 0;
}

QString SaveFilterSuffix(int filter) {
  // Every picture (0) and the bitmap (1): the name as typed.
  if (filter < 2 || filter >= static_cast<int>(std::size(kPictureFilters))) return QString();
  static const QRegularExpression kFirstPattern(R"(\*\.(\w+))");
  return kFirstPattern.match(QString::fromUtf8(kPictureFilters[filter])).captured(1);
}

}  // namespace quorvel
