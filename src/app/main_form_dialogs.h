#pragma once
// The dialogs the main window asks the user through. Behind this interface
// so that tests can answer them without a person.

#include <cstdint>
#include <optional>

#include <QImage>
#include <QString>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quorvel {

class MainFormDialogs {
 public:
  virtual ~MainFormDialogs() = default;

  // The file to load, or nothing when the user cancels. The name need not
  // exist: a missing file is reported by the load itself.
  virtual std::optional<QString> AskOpenFile(QWidget* parent) = 0;

  // The file to save to, or nothing when the user cancels. The dialog
  // starts on proposed_name (none when empty) with the filter of its
  // extension chosen. The name is as typed, except that a name without
  // extension gets the one of the chosen filter when that is a single photo
  // format (SaveFilterSuffix). Naming an existing file asks first whether to
  // replace it; answering no goes back to the dialog.
  virtual std::optional<QString> AskSaveFile(QWidget* parent, const QString& proposed_name) = 0;

  // The quality lossy formats are saved at: 1..100, or 0 for each format's
  // default; starts at current. Nothing when the user cancels.
  virtual std::optional<int> AskSaveQuality(QWidget* parent, int current) = 0;

  // Shows the filled-in error box and returns once it is closed.
  virtual void ShowError(QMessageBox& box) = 0;
};

// The open dialog's preview of a file: the picture scaled to fit
// kPreviewSide x kPreviewSide, or a null image when the file is no readable
// picture of at most kPreviewMaxPixels pixels. Never throws; safe to call
// on any thread.
inline constexpr int kPreviewSide = 200;
inline constexpr std::int64_t kPreviewMaxPixels = std::int64_t{1} << 25;  // 33 megapixels
QImage PreviewOfFile(const QString& file_name);

// The quality dialog's word on what 0 ("既定") means for each format.
QString DefaultQualityText();

// Qt's own file dialogs (the open dialog with a picture preview beside the
// file list), the quality dialog and a modal error box.
class StandardDialogs : public MainFormDialogs {
 public:
  std::optional<QString> AskOpenFile(QWidget* parent) override;
  std::optional<QString> AskSaveFile(QWidget* parent, const QString& proposed_name) override;
  std::optional<int> AskSaveQuality(QWidget* parent, int current) override;
  void ShowError(QMessageBox& box) override;
};

// Sets up dialog as the save dialog: the filters, proposed_name (when not
// empty) in its folder with its format's filter chosen, and the extension a
// name typed without one gets, following the chosen filter.
void SetUpSaveDialog(QFileDialog& dialog, const QString& proposed_name);

}  // namespace quorvel
