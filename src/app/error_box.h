#pragma once
// The one error box every failure is shown in: a critical message box with
// the application's title, an OK button and the error's message.

#include <QString>

class QMessageBox;
class QWidget;

namespace quorvel {

inline constexpr char kApplicationTitle[] = "Quorvel";

// The text the box shows for a message: a "." is added unless the message is
// empty or already ends in a character that sorts at or before ".".
QString ErrorBoxText(const QString& message);

// The message of the exception being handled (call inside a catch block):
// a PlatformError's text; empty for an error of any other kind.
QString MessageOfCurrentException();

// Gives box the error box's icon, title, button and the text for message.
void FillErrorBox(QMessageBox& box, const QString& message);

// Shows the error box for message and waits until it is closed.
void ShowErrorBox(QWidget* parent, const QString& message);

}  // namespace quorvel
