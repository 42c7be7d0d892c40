/*
 * Turns Qt's text names into the bytes the file system knows, and derives the names and filters
 * for the file dialogs. NativeFileName climbs from the full path to a folder it can encode, then
 * looks up the lost names on the way back. The filter functions share one numbering, 0 for every
 * picture and n for entry n - 1 of kPictureFormats, so a change to the order in PictureFilters
 * must be made in the other two as well.
 */
#include "app/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

#include "formats/picture_formats.h"
#include "app/main_form_dialogs.h"
#include "core/interface_text.h"

namespace quorvel {

std::string NativeFileName(const QString& file_name) {
  const std::string encoded = QFile::encodeName(file_name).toStdString();
  struct stat status;
  // lstat does not follow links, so a dangling link whose name really holds U+FFFD still counts as
  // found.
  if (!file_name.contains(QChar::ReplacementCharacter) || ::lstat(encoded.c_str(), &status) == 0) return encoded;

  // Look the last part up in its folder, found the same way.
  const QFileInfo info(file_name);
  const QString leaf = info.fileName();
  // Each call drops the last part of the path, so the recursion ends at the latest at "/" or ".",
  // which hold no U+FFFD.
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
    // Different bytes can decode to the same text, as the single bytes 0xE8 and 0xE9 both become
    // U+FFFD. With two matches the plain encoding stays, so no file is picked by chance.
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
  // "a.tar.gz" becomes "a.tar_retouched.gz"; ".photo" has its only dot at 0 and becomes
  // ".photo_retouched".
  const QString proposed = dot > 0 ? name.left(dot) + "_retouched" + name.mid(dot) : name + "_retouched";
  return loaded.absoluteDir().filePath(proposed);
}

namespace {

constexpr int kFormatCount = static_cast<int>(std::size(kPictureFormats));

// "*.jpg *.jpeg": the patterns of a format's extensions.
QString Patterns(const PictureFormatEntry& entry) {
  QStringList patterns;
  for (const std::string_view extension : entry.extensions)
    if (!extension.empty())
      patterns << "*." + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
  return patterns.join(' ');
}

}  // namespace

QStringList PictureFilters() {
  QStringList every;
  for (const PictureFormatEntry& entry : kPictureFormats) every << Patterns(entry);
  QStringList filters{QCoreApplication::translate("quorvel::MainFormDialogs", "画像ファイル") + " (" + every.join(' ') +
                      ")"};
  for (const PictureFormatEntry& entry : kPictureFormats) {
    const QString name = entry.format == PictureFormat::kBmp
                             ? QCoreApplication::translate("quorvel::MainFormDialogs", "ビットマップ")
                             : QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
    filters << name + " (" + Patterns(entry) + ")";
  }
  return filters;
}

int PictureFilterOfName(const QString& file_name) {
  const PictureFormatEntry* entry = EntryOfExtension(QFileInfo(file_name).suffix().toStdString());
  if (entry == nullptr) return 0;
  return 1 + static_cast<int>(entry - std::begin(kPictureFormats));
}

QString SaveFilterSuffix(int filter) {
  // Every picture (0) and the bitmap (1): the name as typed.
  if (filter < 2 || filter > kFormatCount) return QString();
  // Filter 2 reads entry 1, and the largest filter let through, kFormatCount, reads the last
  // entry.
  const std::string_view extension = kPictureFormats[filter - 1].extensions[0];
  return QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
}

}  // namespace quorvel
