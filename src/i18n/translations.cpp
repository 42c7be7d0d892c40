/*
 * Sets the language for Translate first, then loads and installs the Qt translators that serve
 * tr() and Qt's own texts.
 */
#include "i18n/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace quorvel {
namespace {

// Lives for the whole run: the window's texts are translated until it ends.
QTranslator& Catalogue() {
  static QTranslator* catalogue = new QTranslator;
  return *catalogue;
}

}  // namespace

bool InstallTranslations(QCoreApplication& application, InterfaceLanguage language) {
  UseInterfaceLanguage(language);
  if (language == InterfaceLanguage::kEnglish) {
    const bool loaded = Catalogue().load(QStringLiteral(":/translations/quorvel_en.qm"));
    // After a failed load Translate already gives English, but no translator is added for tr().
    if (loaded) QCoreApplication::installTranslator(&Catalogue());
    return loaded;
  }
  QCoreApplication::removeTranslator(&Catalogue());
  auto* qt_texts = new QTranslator(&application);
  if (qt_texts->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt_texts);
  } else {
    // Once installed, the translator is freed with application, its parent; one that failed to
    // load goes at once.
    delete qt_texts;
  }
  return true;
}

}  // namespace quorvel
