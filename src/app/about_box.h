#pragma once
// "バージョン情報": which Quorvel this is, its licence, and the libraries it
// runs on.

#include <QString>

class QWidget;

namespace quorvel {

// Translated in the context "quorvel::AboutBox".
inline constexpr char kAboutMenuText[] = QT_TRANSLATE_NOOP("quorvel::AboutBox", "バージョン情報");

// The box's text (rich text): version and commit, the licence, and the
// versions of Qt and the photo libraries.
QString AboutText();

// Shows the box over parent and waits until it is closed.
void ShowAboutBox(QWidget* parent);

}  // namespace quorvel
