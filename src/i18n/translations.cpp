/*
 * Switches texts between the Japanese source and the English catalogue. UseInterfaceLanguage loads
 * and registers the catalogue for Translate; InstallTranslations runs it first, then brings Qt's
 * translators in line, using the same Catalogue object.
 */
#include "i18n/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include "core/interface_text.h"

namespace quorvel {
namespace {

// Lives for the whole run: Translate may be called until the process ends.
QTranslator& Catalogue() {
  static QTranslator* catalogue = new QTranslator;
  return *catalogue;
}

std::string TranslateWithCatalogue(const char* context, const char* source_text) {
  const QString translated = Catalogue().translate(context, source_text);
  // Qt answers with an empty string when the catalogue has no entry, so an untranslated text shows
  // its source.
  if (translated.isEmpty()) return source_text;
  return translated.toStdString();
}

}  // namespace

bool UseInterfaceLanguage(InterfaceLanguage language) {
  if (language == InterfaceLanguage::kJapanese) {
    SetTranslator(nullptr);
    return true;
  }
  if (!Catalogue().load(QStringLiteral(":/translations/quorvel_en.qm"))) return false;
  SetTranslator(&TranslateWithCatalogue);
  return true;
}

bool InstallTranslations(QCoreApplication& application, InterfaceLanguage language) {
  const bool loaded = UseInterfaceLanguage(language);
  if (language == InterfaceLanguage::kEnglish) {
    if (loaded) QCoreApplication::installTranslator(&Catalogue());
    return loaded;
  }
  QCoreApplication::removeTranslator(&Catalogue());
  auto* qt_texts = new QTranslator(&application);
  if (qt_texts->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt_texts);
  } else {
    // The application is the parent and would keep the unused translator until it ends. Missing Qt
    // texts don't change the result returned.
    delete qt_texts;
  }
  return loaded;
}

}  // namespace quorvel
