#include "app/main_form_dialogs.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

#include "app/file_names.h"
#include "app/picture_view.h"
#include "platform/file_io.h"
#include "platform/picture_files.h"
#include "platform/pixel_image.h"

namespace quorvel {

namespace {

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

// Qt's own file dialog has no preview: add a panel to the right of its file
// list that follows the selected file. Each selection is decoded on a pool
// thread; the panel shows the newest one's preview when it is ready.
void AddPreviewPanel(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr) return;
  auto* preview = new QLabel(&dialog);
  preview->setObjectName("PreviewPanel");
  preview->setFixedSize(kPreviewSide, kPreviewSide);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  // Watches the newest decoding only: setting a new one drops the older.
  auto* decoding = new QFutureWatcher<QImage>(preview);
  QObject::connect(decoding, &QFutureWatcher<QImage>::finished, preview, [preview, decoding] {
    const QImage image = decoding->result();
    if (!image.isNull()) preview->setPixmap(QPixmap::fromImage(image));
  });
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview, decoding](const QString& file_name) {
    preview->clear();
    decoding->setFuture(QtConcurrent::run(PreviewOfFile, file_name));
  });
}

}  // namespace

QImage PreviewOfFile(const QString& file_name) {
  try {
    const std::string native = NativeFileName(file_name);
    struct stat status;
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    // No file of kPreviewMaxPixels pixels takes more than 4 bytes a pixel.
    if (status.st_size > 4 * kPreviewMaxPixels + (1 << 20)) return {};
    const FileContent content = ReadWholeFile(native);
    const PixelImage picture = DecodePicture(content.Bytes(), kPreviewMaxPixels);
    if (picture.Empty()) return {};
    return PictureRegionToQImage(picture, QRect(0, 0, picture.Width(), picture.Height()))
        .scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } catch (...) {
    // Whatever fails (no picture, too large, out of memory), there is no preview.
    return {};
  }
}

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
