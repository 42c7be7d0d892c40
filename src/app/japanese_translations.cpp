/*
 * Loads Qt's own Japanese catalogue and installs it, with the application as the translator's
 * owner.
 */
#include "app/japanese_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quorvel {

bool InstallJapaneseTranslations(QCoreApplication& application) {
  // Debian's qt6-translations-l10n puts qtbase_ja.qm beside Qt's other translations.
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Left alone, the unused translator would live on until its parent is destroyed.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace quorvel
