#include "app/error_box.h"

#include <QMessageBox>

#include "platform/platform_error.h"

namespace quorvel {

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty() || message.back() <= QChar(u'.')) return message;
  return message + u'.';
}

QString MessageOfCurrentException() {
  try {
    throw;
  } catch (const PlatformError& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QString();
  }
}

void FillErrorBox(QMessageBox& box, const QString& message) {
  box.setIcon(QMessageBox::Critical);
  box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
  box.setText(ErrorBoxText(message));
  box.setStandardButtons(QMessageBox::Ok);
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  QMessageBox box(parent);
  FillErrorBox(box, message);
  box.exec();
}

}  // namespace quorvel
