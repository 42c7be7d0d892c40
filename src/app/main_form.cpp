#include "app/main_form.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMessageBox>

#include "app/error_box.h"
#include "app/file_names.h"
#include "app/main_form_dialogs.h"
#include "app/tool_window_grip.h"
#include "imaging/render_result.h"
#include "ui_main_form.h"

namespace quorvel {

namespace {

constexpr char kFormFontFamily[] = "ＭＳ Ｐゴシック";
constexpr int kFormFontPixels = 12;
constexpr int kControlFontPixels = 16;  // buttons, check box and labels
constexpr QSize kOuterSize{500, 560};
constexpr char kStatusText[] = "画像を読み込んで、スライダーで美人化の具合を調整してください";
// Where a tool window's designed client size is kept while it floats.
constexpr char kDesignedClientSize[] = "designedClientSize";

// Debian's fontconfig knows no "ＭＳ Ｐゴシック"; IPAPGothic has the same metrics.
void InstallFontSubstitutes() {
  QFont::insertSubstitution(QString::fromUtf8(kFormFontFamily), "IPAPGothic");
  QFont::insertSubstitution("MS PGothic", "IPAPGothic");
}

QFont FormFont(int pixels) {
  QFont font(QString::fromUtf8(kFormFontFamily));
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

TMainForm::TMainForm(std::unique_ptr<MainFormDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TMainForm>()), dialogs_(std::move(dialogs)) {
  if (!dialogs_) dialogs_ = std::make_unique<StandardDialogs>();
  InstallFontSubstitutes();
  ui_->setupUi(this);
  ApplyFonts();
  ApplySliderSpecs();
  ArrangeToolWindows();
  auto* status_text = new QLabel(QString::fromUtf8(kStatusText), ui_->StatusBar1);
  status_text->setObjectName("StatusText");
  ui_->StatusBar1->addWidget(status_text, 1);
  ConnectHandlers();
  // Until the window manager has framed the window, its outer size is its client size.
  resize(kOuterSize);
}

TMainForm::~TMainForm() = default;

void TMainForm::ApplyFonts() {
  setFont(FormFont(kFormFontPixels));
  const QFont control_font = FormFont(kControlFontPixels);
  for (QWidget* control : std::initializer_list<QWidget*>{ui_->LoadButton, ui_->SaveButton, ui_->EyeCheckBox})
    control->setFont(control_font);
  for (QLabel* label : ui_->ToolWindow972Client->findChildren<QLabel*>()) label->setFont(control_font);
}

void TMainForm::ApplySliderSpecs() {
  ui_->RovivTrackBar->ApplySpec(kRovivSlider);
  ui_->GammaTrackBar->ApplySpec(kGammaSlider);
  ui_->BihakuTrackBar->ApplySpec(kBihakuSlider);
  ui_->SimilerTrackBar->ApplySpec(kSimilerSlider);
}

void TMainForm::ArrangeToolWindows() {
  // Three rows in the top dock: buttons, settings, then the two pictures side by side.
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow971, Qt::Vertical);
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow972, Qt::Vertical);
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow973, Qt::Vertical);
  splitDockWidget(ui_->ToolWindow973, ui_->ToolWindow974, Qt::Horizontal);
  for (QDockWidget* tool_window :
       {ui_->ToolWindow971, ui_->ToolWindow972, ui_->ToolWindow973, ui_->ToolWindow974}) {
    tool_window->widget()->setProperty(kDesignedClientSize, tool_window->widget()->minimumSize());
    new ToolWindowGrip(tool_window);
    SetDockedLook(*tool_window, true);
    connect(tool_window, &QDockWidget::topLevelChanged, this,
            [this, tool_window](bool floating) { SetDockedLook(*tool_window, !floating); });
  }
}

void TMainForm::SetDockedLook(QDockWidget& tool_window, bool docked) {
  QWidget* client = tool_window.widget();
  if (docked) {
    // A thin grip along the left edge: the row is as high as the client area.
    tool_window.setFeatures(tool_window.features() | QDockWidget::DockWidgetVerticalTitleBar);
    tool_window.setTitleBarWidget(tool_window.findChild<ToolWindowGrip*>());
    client->setFixedSize(client->property(kDesignedClientSize).toSize());
  } else {
    // Floating: Qt's title bar with caption and close button, freely resizable.
    tool_window.setFeatures(tool_window.features() & ~QDockWidget::DockWidgetVerticalTitleBar);
    tool_window.setTitleBarWidget(nullptr);
    client->setMinimumSize(0, 0);
    client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    tool_window.setMinimumSize(0, 0);
  }
}

void TMainForm::ConnectHandlers() {
  const auto connect_slider = [this](TrackBar* slider, void (TMainForm::*handler)()) {
    connect(slider, &QSlider::valueChanged, this, handler);
    connect(slider, &TrackBar::movementEnded, this, handler);
  };
  connect_slider(ui_->RovivTrackBar, &TMainForm::RovivTrackBarChange);
  connect_slider(ui_->GammaTrackBar, &TMainForm::GammaTrackBarChange);
  connect_slider(ui_->BihakuTrackBar, &TMainForm::BihakuTrackBarChange);
  connect_slider(ui_->SimilerTrackBar, &TMainForm::SimilerTrackBarChange);
  // clicked, not toggled: a change made by setChecked is no click.
  connect(ui_->EyeCheckBox, &QCheckBox::clicked, this, &TMainForm::EyeCheckBoxClick);
  connect(ui_->LoadButton, &QToolButton::clicked, this, &TMainForm::LoadButtonClick);
  connect(ui_->SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
}

template <typename Handler>
void TMainForm::RunGuarded(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    QMessageBox box(this);
    FillErrorBox(box, MessageOfCurrentException());
    dialogs_->ShowError(box);
  }
}

RenderParameters TMainForm::RenderParametersFromSliders() const {
  return ParametersFromSliders(ui_->RovivTrackBar->value(), ui_->GammaTrackBar->value(),
                               ui_->BihakuTrackBar->value());
}

float TMainForm::DarknessThresholdFromSlider() const { return DarknessThreshold(ui_->SimilerTrackBar->value()); }

void TMainForm::BuildMaskFromOriginal() { BuildEyeMask(MaskBitmap, OriginalBitmap, DarknessThresholdFromSlider()); }

void TMainForm::RenderAndShowResult() {
  RenderResult(ResultBitmap, OriginalBitmap, MaskBitmap, RenderParametersFromSliders());
  ui_->Image->ShowPicture(ResultBitmap);
}

void TMainForm::RovivTrackBarChange() {
  RunGuarded([this] { RenderAndShowResult(); });
}

void TMainForm::GammaTrackBarChange() {
  RunGuarded([this] { RenderAndShowResult(); });
}

void TMainForm::BihakuTrackBarChange() {
  RunGuarded([this] { RenderAndShowResult(); });
}

void TMainForm::SimilerTrackBarChange() {
  RunGuarded([this] {
    // The eye mask, whatever the check box shows.
    BuildMaskFromOriginal();
    RenderAndShowResult();
  });
}

void TMainForm::EyeCheckBoxClick() {
  RunGuarded([this] {
    if (ui_->EyeCheckBox->isChecked())
      BuildMaskFromOriginal();
    else
      FillGray(MaskBitmap, 255);
    RenderAndShowResult();
  });
}

void TMainForm::LoadButtonClick() {
  RunGuarded([this] {
    const std::optional<QString> file_name = dialogs_->AskOpenFile(this);
    if (file_name) LoadPicture(*file_name);
  });
}

void TMainForm::LoadFile(const QString& file_name) {
  RunGuarded([&] { LoadPicture(file_name); });
}

void TMainForm::LoadPicture(const QString& file_name) {
  // Everything is built aside and taken over only when all of it worked, so a
  // load that fails at any step leaves the pictures and views as they were.
  PixelImage original;
  original.LoadFromFile(NativeFileName(file_name));
  original.ConvertTo24Bits();
  TRovivBitmap result;
  TRovivBitmap mask;
  result.CopyFrom(original);
  mask.CopyFrom(original);
  BuildEyeMask(mask, original, DarknessThresholdFromSlider());
  RenderResult(result, original, mask, RenderParametersFromSliders());

  OriginalBitmap = std::move(original);
  ResultBitmap = std::move(result);
  MaskBitmap = std::move(mask);
  ui_->Image->ShowPicture(ResultBitmap);
  ui_->OriginalImage->ShowPicture(OriginalBitmap);
}

void TMainForm::SaveButtonClick() {
  RunGuarded([this] {
    const std::optional<QString> file_name = dialogs_->AskSaveFile(this);
    if (file_name) ResultBitmap.SaveToFile(NativeFileName(*file_name));
  });
}

void TMainForm::FormClose() {
  RunGuarded([this] {
    ResultBitmap = TRovivBitmap();
    MaskBitmap = TRovivBitmap();
    OriginalBitmap = PixelImage();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

QMenu* TMainForm::createPopupMenu() { return nullptr; }

bool TMainForm::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The frame is known only once the window manager has framed the window:
  // then make the outer size, frame and caption included, 500 x 560.
  if (outer_size_pending_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      frameGeometry().size() != geometry().size()) {
    outer_size_pending_ = false;
    resize(kOuterSize - (frameGeometry().size() - geometry().size()));
  }
  return handled;
}

}  // namespace quorvel
