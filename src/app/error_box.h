#pragma once
// The one error box every failure is shown in: a critical message box with
// the application's title, an OK button and the error's message; below it,
// for an error tied to a file, the file's name and the reason.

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

// Why, in the words of the library that failed: a PlatformError's detail;
// empty when it has none or for an error of any other kind.
QString DetailOfCurrentException();

// The lines below the message for an error tied to file_name: the file and,
// when there is one, the reason. Empty without a file name.
QString ErrorBoxFileText(const QString& file_name, const QString& detail);

// Gives box the error box's icon, title, button and the text for message;
// with a file name, the file and the reason as informative text.
void FillErrorBox(QMessageBox& box, const QString& message, const QString& file_name = {}, const QString& detail = {});

// Shows the error box for message and waits until it is closed.
void ShowErrorBox(QWidget* parent, const QString& message);

}  // namespace quorvel
