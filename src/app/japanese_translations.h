#pragma once
// The window speaks Japanese whatever the system's language: Qt's own
// dialogs (file dialogs, message boxes) are made to as well.

class QCoreApplication;

namespace quorvel {

// Installs Qt's Japanese translations into application. False when they
// are not installed on this machine; the dialogs then stay in English.
bool InstallJapaneseTranslations(QCoreApplication& application);

}  // namespace quorvel
