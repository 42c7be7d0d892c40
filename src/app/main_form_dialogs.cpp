#include "app/main_form_dialogs.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/file_names.h"
#include "app/picture_view.h"
#include "core/file_io.h"
#include "core/pixel_image.h"
#include "formats/picture_files.h"
#include "formats/picture_formats.h"

namespace quorvel {

namespace {

// Both dialogs: the picture filters, and any name may be typed (a missing
// one makes the load say it cannot open it).
void SetUpPictureDialog(QFileDialog& dialog, const char* name, QFileDialog::AcceptMode mode) {
  dialog.setObjectName(name);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(PictureFilters());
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

void SetUpSaveDialog(QFileDialog& dialog, const QString& proposed_name) {
  // Qt's own dialog: it adds the chosen filter's extension before it asks
  // whether to replace an existing file, so the question is about the file
  // that will be written.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  SetUpPictureDialog(dialog, "SaveDialog", QFileDialog::AcceptSave);
  const auto choose_filter = [&dialog](int filter) { dialog.setDefaultSuffix(SaveFilterSuffix(filter)); };
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, choose_filter](const QString& text) {
    choose_filter(static_cast<int>(dialog.nameFilters().indexOf(text)));
  });
  if (proposed_name.isEmpty()) return;
  const int filter = PictureFilterOfName(proposed_name);
  dialog.selectNameFilter(PictureFilters().value(filter));
  choose_filter(filter);
  const QFileInfo proposed(proposed_name);
  dialog.setDirectory(proposed.absolutePath());
  dialog.selectFile(proposed.fileName());
}

std::optional<QString> StandardDialogs::AskSaveFile(QWidget* parent, const QString& proposed_name) {
  QFileDialog dialog(parent);
  SetUpSaveDialog(dialog, proposed_name);
  return RunFileDialog(dialog);
}

QString DefaultQualityText() {
  return QCoreApplication::translate("quorvel::MainFormDialogs",
                                     "既定: JPEG %1、WebP %2（可逆の元画像からは可逆）、HEIC %3、AVIF %4")
      .arg(DefaultQuality(PictureFormat::kJpeg))
      .arg(DefaultQuality(PictureFormat::kWebp))
      .arg(DefaultQuality(PictureFormat::kHeif))
      .arg(DefaultQuality(PictureFormat::kAvif));
}

std::optional<int> StandardDialogs::AskSaveQuality(QWidget* parent, int current) {
  QDialog dialog(parent);
  dialog.setObjectName("SaveQualityDialog");
  dialog.setWindowTitle(QCoreApplication::translate("quorvel::MainFormDialogs", "保存の画質"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(
      QCoreApplication::translate("quorvel::MainFormDialogs", "JPEG、WebP、HEIC、AVIF の画質 (1～100):"), &dialog);
  auto* quality = new QSpinBox(&dialog);
  quality->setObjectName("SaveQuality");
  quality->setRange(0, 100);
  // 0 leaves each format its own default.
  quality->setSpecialValueText(QCoreApplication::translate("quorvel::MainFormDialogs", "既定"));
  quality->setValue(current);
  label->setBuddy(quality);
  auto* defaults = new QLabel(DefaultQualityText(), &dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(quality);
  layout->addWidget(defaults);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return quality->value();
}

void StandardDialogs::ShowError(QMessageBox& box) { box.exec(); }

}  // namespace quorvel
