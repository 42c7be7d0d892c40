/*
 * Builds the text and look of the critical box that failures are shown in. Inside a catch block,
 * two functions rethrow the current exception to sort it by type and give back its message and its
 * detail. FillErrorBox puts these and a file name into a box, while ShowErrorBox runs one with the
 * message alone.
 */
#include "app/error_box.h"

#include <new>

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

#include "app/file_names.h"
#include "core/platform_error.h"

namespace quorvel {

QString ErrorBoxText(const QString& message) {
  // The comparison goes by character code: "!" (0x21) comes before "." (0x2E), so "Done!" stays as
  // it is, while "Done" becomes "Done.".
  if (message.isEmpty() || message.back() <= QChar(u'.')) return message;
  return message + u'.';
}

QString MessageOfCurrentException() {
  try {
    // A bare throw needs an exception being handled; without one it ends the program through
    // std::terminate.
    throw;
  } catch (const PlatformError& error) {
    return QString::fromUtf8(error.what());
  } catch (const std::bad_alloc&) {
    // Memory running out is the system's out-of-memory error, not a box
    // with nothing in it.
    return QString::fromStdString(ErrorText(ErrorKind::kOutOfMemory));
  } catch (...) {
    return QString();
  }
}

QString DetailOfCurrentException() {
  try {
    throw;
  } catch (const PlatformError& error) {
    return QString::fromStdString(error.Detail());
  } catch (...) {
    return QString();
  }
}

QString ErrorBoxFileText(const QString& file_name, const QString& detail) {
  if (file_name.isEmpty()) return QString();
  QString text = QCoreApplication::translate("quorvel::ErrorBox", "ファイル: %1")
                     .arg(PrintableFileName(QDir::toNativeSeparators(file_name)));
  // The reason is filled into its own string, so a "%1" within the file name is not replaced by
  // it.
  if (!detail.isEmpty()) text += u'\n' + QCoreApplication::translate("quorvel::ErrorBox", "理由: %1").arg(detail);
  return text;
}

void FillErrorBox(QMessageBox& box, const QString& message, const QString& file_name, const QString& detail) {
  box.setIcon(QMessageBox::Critical);
  box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
  box.setText(ErrorBoxText(message));
  // Plain text: a file name is shown as it is, whatever it holds.
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(ErrorBoxFileText(file_name, detail));
  box.setStandardButtons(QMessageBox::Ok);
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  QMessageBox box(parent);
  FillErrorBox(box, message);
  box.exec();
}

}  // namespace quorvel
