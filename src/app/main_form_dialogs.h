#pragma once
// The dialogs the main window asks the user through. Behind this interface
// so that tests can answer them without a person.

#include <optional>

#include <QString>

class QMessageBox;
class QWidget;

namespace quorvel {

// The single filter both file dialogs carry.
inline constexpr char kBitmapFilter[] = "ビットマップ (*.bmp)";

class MainFormDialogs {
 public:
  virtual ~MainFormDialogs() = default;

  // The file to load, or nothing when the user cancels. The name need not
  // exist: a missing file is reported by the load itself.
  virtual std::optional<QString> AskOpenFile(QWidget* parent) = 0;

  // The file to save to, exactly as typed (no extension added, no question
  // about replacing), or nothing when the user cancels.
  virtual std::optional<QString> AskSaveFile(QWidget* parent) = 0;

  // Shows the filled-in error box and returns once it is closed.
  virtual void ShowError(QMessageBox& box) = 0;
};

// Qt's file dialogs (the open dialog with a picture preview beside the file
// list) and a modal error box.
class StandardDialogs : public MainFormDialogs {
 public:
  std::optional<QString> AskOpenFile(QWidget* parent) override;
  std::optional<QString> AskSaveFile(QWidget* parent) override;
  void ShowError(QMessageBox& box) override;
};

}  // namespace quorvel
