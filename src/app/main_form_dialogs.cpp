#include "app/main_form_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

#include "app/picture_view.h"
#include "platform/pixel_image.h"
#include "platform/platform_error.h"

namespace quorvel {

namespace {

constexpr int kPreviewSide = 200;

// Both dialogs: the picture filters, and any name may be typed (a missing
// one makes the load say it cannot open it).
void SetUpPictureDialog(QFileDialog& dialog, const char* name, QFileDialog::AcceptMode mode) {
  dialog.setObjectName(name);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const char* filter : kPictureFilters) filters << QString::fromUtf8(filter);
  dialog.setNameFilters(filters);
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

// Shows the picture in file_name, scaled to fit the preview, or nothing when
// the file is no readable bitmap.
void ShowPreview(QLabel& preview, const QString& file_name) {
  preview.clear();
  if (!QFileInfo(file_name).isFile()) return;
  PixelImage picture;
  try {
    picture.LoadFromFile(file_name.toStdString());
  } catch (const PlatformError&) {
    return;
  }
  if (picture.Empty()) return;
  const QImage image = PictureRegionToQImage(picture, QRect(0, 0, picture.Width(), picture.Height()));
  preview.setPixmap(QPixmap::fromImage(
      image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Qt's own file dialog has no preview: add a panel to the right of its file
// list that follows the selected file.
void AddPreviewPanel(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr) return;
  auto* preview = new QLabel(&dialog);
  preview->setObjectName("PreviewPanel");
  preview->setFixedSize(kPreviewSide, kPreviewSide);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                   [preview](const QString& file_name) { ShowPreview(*preview, file_name); });
}

}  // namespace

std::optional<QString> StandardDialogs::AskOpenFile(QWidget* parent) {
  QFileDialog dialog(parent);
  // Qt's own dialog, so the preview panel can be added to it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  SetUpPictureDialog(dialog, "OpenPictureDialog", QFileDialog::AcceptOpen);
  AddPreviewPanel(dialog);
  return RunFileDialog(dialog);
}

std::optional<QString> StandardDialogs::AskSaveFile(QWidget* parent) {
  QFileDialog dialog(parent);
  SetUpPictureDialog(dialog, "SaveDialog", QFileDialog::AcceptSave);
  return RunFileDialog(dialog);
}

void StandardDialogs::ShowError(QMessageBox& box) { box.exec(); }

}  // namespace quorvel
