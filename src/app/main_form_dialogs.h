#pragma once
// The dialogs the main window asks the user through. Behind this interface
// so that tests can answer them without a person.

#include <cstdint>
#include <optional>

#include <QImage>
#include <QString>

class QMessageBox;
class QWidget;

namespace quorvel {

// The filters both file dialogs carry, the first one chosen at the start:
// every supported picture, then the bitmap one, then one per photo format.
inline constexpr const char* kPictureFilters[] = {
    "画像ファイル (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.webp *.heic *.heif *.avif)",
    "ビットマップ (*.bmp)",
    "JPEG (*.jpg *.jpeg)",
    "PNG (*.png)",
    "TIFF (*.tif *.tiff)",
    "WebP (*.webp)",
    "HEIC (*.heic *.heif)",
    "AVIF (*.avif)",
};

class MainFormDialogs {
 public:
  virtual ~MainFormDialogs() = default;

  // The file to load, or nothing when the user cancels. The name need not
  // exist: a missing file is reported by the load itself.
  virtual std::optional<QString> AskOpenFile(QWidget* parent) = 0;

  // The file to save to, exactly as typed (no extension added), or nothing
  // when the user cancels. Naming an existing file asks first whether to
  // replace it; answering no goes back to the dialog.
  virtual std::optional<QString> AskSaveFile(QWidget* parent) = 0;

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

// Qt's file dialogs (the open dialog with a picture preview beside the file
// list) and a modal error box.
class StandardDialogs : public MainFormDialogs {
 public:
  std::optional<QString> AskOpenFile(QWidget* parent) override;
  std::optional<QString> AskSaveFile(QWidget* parent) override;
  void ShowError(QMessageBox& box) override;
};

}  // namespace quorvel
