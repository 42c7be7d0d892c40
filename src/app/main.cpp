// quorvel [FILE]: opens the window, on FILE when one is given.

#include <QApplication>
#include <QStringList>

#include "app/error_box.h"
#include "app/main_form.h"
#include "core/file_io.h"
#include "i18n/translations.h"

int main(int argc, char* argv[]) {
  quorvel::IgnoreWriteSignals();
  quorvel::RemoveTemporaryFilesOnSignals();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(quorvel::kApplicationTitle));
  // Shown after the file's name in the window's title bar.
  QApplication::setApplicationDisplayName(QString::fromUtf8(quorvel::kApplicationTitle));
  quorvel::InstallTranslations(application, quorvel::InterfaceLanguageFromEnvironment());
  try {
    quorvel::TMainForm MainForm;
    MainForm.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) MainForm.LoadFile(arguments.at(1));
    QApplication::exec();
  } catch (...) {
    quorvel::ShowErrorBox(nullptr, quorvel::MessageOfCurrentException());
  }
  return 0;
}
