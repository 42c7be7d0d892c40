#pragma once
// The English catalogue of every interface text, built from
// translations/quorvel_en.ts into the program, and the switch that puts it
// to use: for the command line's and the picture files' texts through
// quorvel::Translate (a table, no Qt: text_catalogue.h), for the window's
// tr() texts through Qt as well.

#include "i18n/interface_language.h"

class QCoreApplication;

namespace quorvel {

// Puts the catalogue of language in use for Translate (for Japanese, the
// source texts stand). Call once at start, before any other thread runs.
// Needs no Qt (quorvel_i18n). Returns true: the table is always there.
bool UseInterfaceLanguage(InterfaceLanguage language);

// UseInterfaceLanguage, then the same catalogue for the application's tr()
// texts, and Qt's own dialog texts in that language (Debian's
// qt6-translations-l10n; for English Qt's built-in texts). In
// quorvel_i18n_window, with Qt Core. False when the English catalogue
// cannot be read.
bool InstallTranslations(QCoreApplication& application, InterfaceLanguage language);

}  // namespace quorvel
