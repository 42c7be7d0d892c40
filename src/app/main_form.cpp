#include "app/main_form.h"

#include <QAction>
#include <QStringList>
#include <QApplication>
#include <QDockWidget>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <functional>
#include <utility>

#include "app/busy_feedback.h"
#include "app/error_box.h"
#include "app/file_names.h"
#include "app/main_form_dialogs.h"
#include "app/slider_value_box.h"
#include "app/mask_view.h"
#include "app/retouch_command_text.h"
#include "app/tool_window_grip.h"
#include "app/window_menus.h"
#include "imaging/working_scale.h"
#include "ui_main_form.h"

namespace quorvel {

namespace {

constexpr char kFormFontFamily[] = "ＭＳ Ｐゴシック";
constexpr int kFormFontPixels = 12;
constexpr int kControlFontPixels = 16;  // buttons, check box and labels
constexpr int kPictureTitlePixels = 11;
constexpr QSize kOuterSize{500, 608};
// Interface texts, translated in the window's context when used (tr).
constexpr char kStatusText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "画像を読み込んで、スライダーで美人化の具合を調整してください");
constexpr char kPlaceEyeMenuText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "ここを目にする");
constexpr char kRemoveEyeMenuText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "この目を外す");
constexpr char kFacesFoundText[] =
    QT_TRANSLATE_N_NOOP("quorvel::TMainForm", "顔が %n 人見つかりました。目のまわりを美人化します");
constexpr char kHandEyesText[] = QT_TRANSLATE_N_NOOP("quorvel::TMainForm", "目 %n 個のまわりを美人化します");
constexpr char kNoFaceText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "顔が見つかりません。暗い点を瞳として美人化します");
constexpr char kNoFinderText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "顔を探せません（%1）。暗い点を瞳として美人化します");
constexpr char kPupilToolTip[] = QT_TRANSLATE_NOOP(
    "quorvel::TMainForm", "見つけた目のまわりの範囲の大きさ（左ほど小さく）。顔が見つからないときは、瞳とみなす暗さ");
constexpr char kSmoothToolTip[] = QT_TRANSLATE_NOOP(
    "quorvel::TMainForm", "見つけた顔の肌のしみやむらをならします（右ほど強く。毛穴のきめは残します）。0 でしない");
constexpr char kEndedEarlyText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "ファイルが途中で終わっています: 読めた所まで表示しています");
constexpr char kDataAfterLastRowText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "画素データが最後の行の後も続いています: その先は読んでいません");
constexpr char kSavedText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "保存しました: %1");
constexpr char kNotSavedText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "保存できませんでした: %1");
constexpr char kFinderOffText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "顔を探していません。暗い点を瞳として美人化します");
constexpr char kEyesRemovedText[] =
    QT_TRANSLATE_NOOP("quorvel::TMainForm", "目をすべて外しました。暗い点を瞳として美人化します");
constexpr char kWholePictureText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "画像全体の輪郭を美人化します");
// Where a tool window's designed client size is kept while it floats.
constexpr char kDesignedClientSize[] = "designedClientSize";
constexpr char kLoadingText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "読み込み中…");
constexpr char kSavingText[] = QT_TRANSLATE_NOOP("quorvel::TMainForm", "保存中…");
// Work on pictures from this size on takes about half a second or more
// here: it also shows the busy bar.
constexpr qint64 kLongWorkPixels = 12'000'000;
constexpr qint64 kLongLoadFileBytes = 4'000'000;  // compressed photos of about 12 MP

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

// The zoom as the status bar gives it: whole percent, tenths below 10 %.
QString ZoomText(double scale) {
  const double percent = scale * 100;
  return percent >= 10 ? QStringLiteral("%1%").arg(std::lround(percent))
                       : QStringLiteral("%1%").arg(percent, 0, 'f', 1);
}

// Calls on_change(true) when the compare key goes down in one of window's
// windows (the tool windows floating included) and on_change(false) when it
// comes up; the key's auto-repeat is ignored.
class CompareKeyWatcher : public QObject {
 public:
  CompareKeyWatcher(QWidget& window, std::function<void(bool)> on_change)
      : QObject(&window), window_(window), on_change_(std::move(on_change)) {
    QApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The backslash, and the yen key in its place on Japanese keyboards.
    if (key->key() != Qt::Key_Backslash && key->key() != Qt::Key_yen) return false;
    if (!InWindow(qobject_cast<QWidget*>(watched))) return false;
    if (!key->isAutoRepeat()) on_change_(event->type() == QEvent::KeyPress);
    return true;
  }

 private:
  // The window itself or its tool windows, docked or floating; not its
  // dialogs and menus, where the key may mean something else.
  bool InWindow(const QWidget* widget) const {
    for (; widget != nullptr; widget = widget->parentWidget()) {
      if (widget == &window_) return true;
      if (widget->isWindow() && qobject_cast<const QDockWidget*>(widget) == nullptr) return false;
    }
    return false;
  }

  QWidget& window_;
  std::function<void(bool)> on_change_;
};

}  // namespace

TMainForm::TMainForm(std::unique_ptr<MainFormDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      ResultBitmap(session_.Result()),
      MaskBitmap(session_.Mask()),
      OriginalBitmap(session_.Original()),
      ui_(std::make_unique<Ui::TMainForm>()),
      dialogs_(std::move(dialogs)) {
  if (!dialogs_) dialogs_ = std::make_unique<StandardDialogs>();
  InstallFontSubstitutes();
  ui_->setupUi(this);
  ApplyFonts();
  ApplySliderSpecs();
  ArrangeToolWindows();
  status_text_ = new QLabel(tr(kStatusText), ui_->StatusBar1);
  status_text_->setObjectName("StatusText");
  ui_->StatusBar1->addWidget(status_text_, 1);
  AddStatusFacts();
  busy_bar_ = new QProgressBar(ui_->StatusBar1);
  busy_bar_->setObjectName("BusyBar");
  busy_bar_->setMaximumWidth(120);
  ui_->StatusBar1->addPermanentWidget(busy_bar_);
  busy_bar_->hide();
  ConnectHandlers();
  LinkPictureViews();
  setAcceptDrops(true);
  installEventFilter(this);  // see eventFilter
  // The picture windows grow with the window (see GrowPictureWindows), but
  // the window may always shrink back to where it started.
  setMinimumSize(minimumSizeHint());
  history_ = new SettingsHistory(this, [this](const WindowSettings& settings) { ApplySettings(settings); });
  menus_ = std::make_unique<WindowMenus>(*this, *ui_, history_->Stack());
  AddPictureTitles();
  new CompareKeyWatcher(*this, [this](bool held) { ShowOriginalInResultView(held); });
  history_->Restart(CurrentSettings());
  session_.PrepareEyeSearch();  // the models are read while the user picks a picture
  // Until the window manager has framed the window, its outer size is its client size.
  resize(kOuterSize);
}

TMainForm::~TMainForm() {
  // The tool windows outlive ui_ and tell of their hiding as the window goes.
  for (QDockWidget* tool_window : {ui_->ToolWindow973, ui_->ToolWindow974})
    disconnect(tool_window, nullptr, this, nullptr);
}

void TMainForm::ApplyFonts() {
  setFont(FormFont(kFormFontPixels));
  const QFont control_font = FormFont(kControlFontPixels);
  for (QWidget* control : std::initializer_list<QWidget*>{ui_->LoadButton, ui_->SaveButton, ui_->EyeCheckBox})
    control->setFont(control_font);
  QWidget* settings = ui_->ToolWindow972Client;
  for (QLabel* label : settings->findChildren<QLabel*>()) {
    label->setFont(control_font);
    // A translated end text longer than the place the layout gives it
    // takes the free room beside it, in the window's smaller font where
    // that is what fits ("Pupil: smaller" before its slider), instead of
    // being cut off.
    if (label->fontMetrics().horizontalAdvance(label->text()) <= label->width()) continue;
    const QList<QWidget*> others = settings->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const auto fits = [&](const QRect& place) {
      return QRect(QPoint(), settings->size()).contains(place) &&
             std::none_of(others.begin(), others.end(),
                          [&](const QWidget* other) { return other != label && other->geometry().intersects(place); });
    };
    for (const QFont& tried : {control_font, font()}) {
      const QRect wider(label->pos(), QSize(QFontMetrics(tried).horizontalAdvance(label->text()), label->height()));
      if (!fits(wider)) continue;
      label->setFont(tried);
      label->setGeometry(wider);
      break;
    }
    if (label->fontMetrics().horizontalAdvance(label->text()) > label->width()) label->setFont(font());
  }
}

void TMainForm::ApplySliderSpecs() {
  ui_->RovivTrackBar->ApplySpec(kShadeSlider);
  ui_->GammaTrackBar->ApplySpec(kWhitenSlider);
  ui_->BihakuTrackBar->ApplySpec(kContrastSlider);
  ui_->SimilerTrackBar->ApplySpec(kPupilSlider);
  ui_->SmoothTrackBar->ApplySpec(kSmoothSlider);
  // Named as quorvel-cli retouch names them, so a setting can be given to it.
  ui_->RovivTrackBar->SetPositionLabel(tr("美人度"), "--shade");
  ui_->GammaTrackBar->SetPositionLabel(tr("美白度"), "--whiten");
  ui_->BihakuTrackBar->SetPositionLabel(tr("コントラスト"), "--contrast");
  ui_->SimilerTrackBar->SetPositionLabel(tr("瞳検出"), "--pupil");
  ui_->SimilerTrackBar->setToolTip(tr(kPupilToolTip));
  ui_->SmoothTrackBar->SetPositionLabel(tr("美肌"), "--smooth");
  ui_->SmoothTrackBar->setToolTip(tr(kSmoothToolTip));
  // Each slider's value below its right end label, where the rows leave room.
  const struct {
    TrackBar* slider;
    const char* name;
    const char* object_name;
    QRect place;
  } boxes[] = {
      {ui_->RovivTrackBar, QT_TR_NOOP("美人度"), "RovivValueBox", {360, 30, 50, 20}},
      {ui_->GammaTrackBar, QT_TR_NOOP("美白度"), "GammaValueBox", {360, 78, 50, 20}},
      {ui_->BihakuTrackBar, QT_TR_NOOP("コントラスト"), "BihakuValueBox", {360, 126, 50, 20}},
      {ui_->SimilerTrackBar, QT_TR_NOOP("瞳検出"), "SimilerValueBox", {384, 182, 50, 20}},
      {ui_->SmoothTrackBar, QT_TR_NOOP("美肌"), "SmoothValueBox", {360, 236, 50, 20}},
  };
  for (const auto& box : boxes) {
    auto* value_box = new SliderValueBox(*box.slider, tr(box.name), ui_->ToolWindow972Client);
    value_box->setObjectName(box.object_name);
    value_box->setGeometry(box.place);
  }
}

void TMainForm::ArrangeToolWindows() {
  // Three rows in the top dock: buttons, settings, then the two pictures side by side.
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow971, Qt::Vertical);
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow972, Qt::Vertical);
  addDockWidget(Qt::TopDockWidgetArea, ui_->ToolWindow973, Qt::Vertical);
  splitDockWidget(ui_->ToolWindow973, ui_->ToolWindow974, Qt::Horizontal);
  for (QDockWidget* tool_window : {ui_->ToolWindow971, ui_->ToolWindow972, ui_->ToolWindow973, ui_->ToolWindow974}) {
    tool_window->widget()->setProperty(kDesignedClientSize, tool_window->widget()->minimumSize());
    new ToolWindowGrip(tool_window);
    SetDockedLook(*tool_window, true);
    connect(tool_window, &QDockWidget::topLevelChanged, this,
            [this, tool_window](bool floating) { SetDockedLook(*tool_window, !floating); });
  }
  // A picture window floating or closed leaves its room to the other.
  for (QDockWidget* tool_window : {ui_->ToolWindow973, ui_->ToolWindow974}) {
    const auto share_room = [this] {
      GrowPictureWindows();
      ShowPictureTitles();
      layout()->invalidate();
    };
    connect(tool_window, &QDockWidget::topLevelChanged, this, share_room);
    connect(tool_window, &QDockWidget::visibilityChanged, this, share_room);
  }
}

void TMainForm::ArrangePictureWindows() {
  const bool stacked = menus_->stack->isChecked();
  GrowPictureWindows();
  splitDockWidget(ui_->ToolWindow973, ui_->ToolWindow974, stacked ? Qt::Vertical : Qt::Horizontal);
  layout()->invalidate();
}

void TMainForm::SetDockedLook(QDockWidget& tool_window, bool docked) {
  QWidget* client = tool_window.widget();
  if (docked) {
    // A thin grip along the left edge: the row is as high as the client area.
    tool_window.setFeatures(tool_window.features() | QDockWidget::DockWidgetVerticalTitleBar);
    tool_window.setTitleBarWidget(tool_window.findChild<ToolWindowGrip*>());
    client->setFixedSize(DockedClientSize(tool_window));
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
    // One step of the history per movement, however many positions it passed.
    connect(slider, &TrackBar::movementEnded, this, &TMainForm::RecordStep);
  };
  connect_slider(ui_->RovivTrackBar, &TMainForm::RovivTrackBarChange);
  connect_slider(ui_->GammaTrackBar, &TMainForm::GammaTrackBarChange);
  connect_slider(ui_->BihakuTrackBar, &TMainForm::BihakuTrackBarChange);
  connect_slider(ui_->SimilerTrackBar, &TMainForm::SimilerTrackBarChange);
  connect_slider(ui_->SmoothTrackBar, &TMainForm::SmoothTrackBarChange);
  // clicked, not toggled: a change made by setChecked is no click.
  connect(ui_->EyeCheckBox, &QCheckBox::clicked, this, &TMainForm::EyeCheckBoxClick);
  connect(ui_->LoadButton, &QToolButton::clicked, this, &TMainForm::LoadButtonClick);
  connect(ui_->SaveButton, &QToolButton::clicked, this, &TMainForm::SaveButtonClick);
}

void TMainForm::LinkPictureViews() {
  connect(ui_->Image, &PictureView::PlacementChanged, ui_->OriginalImage, &PictureView::FollowPlacement);
  connect(ui_->OriginalImage, &PictureView::PlacementChanged, ui_->Image, &PictureView::FollowPlacement);
  for (QWidget* client : {ui_->ToolWindow973Client, ui_->ToolWindow974Client}) {
    client->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(client, &QWidget::customContextMenuRequested, this,
            [this, client](const QPoint& position) { ShowPictureMenu(client, position); });
  }
}

void TMainForm::FillPictureMenu(QMenu& menu, std::optional<QPointF> point) {
  // The hand items act where the menu was opened, over the picture.
  menus_->FillPictureMenu(menu, [&](QMenu& into) {
    const bool on_picture = point && !OriginalBitmap.Empty() && point->x() >= 0 && point->y() >= 0 &&
                            point->x() < OriginalBitmap.Width() && point->y() < OriginalBitmap.Height();
    const bool finding = menus_->find_eyes->isChecked();
    QAction* place = into.addAction(tr(kPlaceEyeMenuText), this, [this, point] { PlaceEyeAt(*point); });
    place->setObjectName("PlaceEyeMenuItem");
    place->setEnabled(on_picture && finding);
    QAction* remove = into.addAction(tr(kRemoveEyeMenuText), this, [this, point] { RemoveEyeAt(*point); });
    remove->setObjectName("RemoveEyeMenuItem");
    remove->setEnabled(
        on_picture && finding &&
        EyeAt(hand_eyes_.value_or(session_.FoundEyes()), point->x(), point->y(), ui_->SimilerTrackBar->value())
            .has_value());
  });
}

void TMainForm::ShowPictureMenu(QWidget* client, const QPoint& position) {
  QMenu menu(this);
  menu.setObjectName("PictureMenu");
  PictureView* view = client == ui_->ToolWindow973Client ? ui_->Image : ui_->OriginalImage;
  FillPictureMenu(menu, view->PicturePointAt(position));
  menu.exec(client->mapToGlobal(position));
}

void TMainForm::ShowAllToolWindows() {
  for (QDockWidget* tool_window : {ui_->ToolWindow971, ui_->ToolWindow972, ui_->ToolWindow973, ui_->ToolWindow974}) {
    if (tool_window->isVisible()) continue;
    // A floating tool window goes back to the place it had in the dock.
    tool_window->setFloating(false);
    tool_window->show();
  }
}

QSize TMainForm::DockedClientSize(const QDockWidget& tool_window) const {
  const QSize designed = tool_window.widget()->property(kDesignedClientSize).toSize();
  if (&tool_window != ui_->ToolWindow973 && &tool_window != ui_->ToolWindow974) return designed;
  // Beyond the client size the window starts with, all goes to the pictures:
  // the height to each, the width shared by those docked side by side.
  // Beside each other, the width is shared; above each other, the height;
  // alone (the other floating or closed), one has the whole row.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize extra = (size() - (kOuterSize - frame)).expandedTo(QSize(0, 0));
  const bool first = &tool_window == ui_->ToolWindow973;
  const QDockWidget& other = first ? *ui_->ToolWindow974 : *ui_->ToolWindow973;
  const int row_width = ui_->ToolWindow972->widget()->property(kDesignedClientSize).toSize().width();
  const QSize alone(row_width + extra.width(), designed.height() + extra.height());
  if (other.isFloating() || other.isHidden()) return alone;
  if (menus_ && menus_->stack->isChecked()) {
    const int rows = alone.height() - style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    return {alone.width(), first ? (rows + 1) / 2 : rows / 2};
  }
  const int width = first ? (extra.width() + 1) / 2 : extra.width() / 2;
  return designed + QSize(width, extra.height());
}

void TMainForm::GrowPictureWindows() {
  for (QDockWidget* tool_window : {ui_->ToolWindow973, ui_->ToolWindow974})
    if (!tool_window->isFloating()) tool_window->widget()->setFixedSize(DockedClientSize(*tool_window));
}

void TMainForm::AddPictureTitles() {
  // Drawn over the picture, in the corner, on a see-through ground; the
  // mouse goes through to the picture.
  const auto add = [](QDockWidget* tool_window, const char* name) {
    auto* title = new QLabel(tool_window->windowTitle(), tool_window->widget());
    title->setObjectName(name);
    title->setFont(FormFont(kPictureTitlePixels));
    title->setStyleSheet("QLabel { background: rgba(0, 0, 0, 140); color: white; padding: 1px 4px; }");
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->move(0, 0);
    title->adjustSize();
    title->raise();
    return title;
  };
  result_title_ = add(ui_->ToolWindow973, "ResultTitle");
  original_title_ = add(ui_->ToolWindow974, "OriginalTitle");
}

void TMainForm::ShowPictureTitles() {
  if (result_title_ == nullptr) return;  // tool windows shown while the window is built
  // A floating picture window has its title in its own title bar.
  result_title_->setText(comparing_ ? ui_->ToolWindow974->windowTitle() : ui_->ToolWindow973->windowTitle());
  result_title_->adjustSize();
  result_title_->setVisible(!ui_->ToolWindow973->isFloating());
  original_title_->setVisible(!ui_->ToolWindow974->isFloating());
}

void TMainForm::AddStatusFacts() {
  picture_size_text_ = new QLabel(ui_->StatusBar1);
  picture_size_text_->setObjectName("PictureSizeText");
  zoom_text_ = new QLabel(ui_->StatusBar1);
  zoom_text_->setObjectName("ZoomText");
  for (QLabel* text : {picture_size_text_, zoom_text_}) {
    ui_->StatusBar1->addPermanentWidget(text);
    text->hide();  // until there is a picture
  }
  connect(ui_->Image, &PictureView::ScaleChanged, this, [this] { ShowStatusFacts(); });
}

void TMainForm::ShowStatusFacts() {
  const bool shown = !OriginalBitmap.Empty();
  picture_size_text_->setVisible(shown);
  zoom_text_->setVisible(shown);
  if (!shown) return;
  picture_size_text_->setText(QStringLiteral("%1 x %2").arg(OriginalBitmap.Width()).arg(OriginalBitmap.Height()));
  zoom_text_->setText(ZoomText(ui_->Image->Scale()));
}

template <typename Handler>
void TMainForm::RunGuarded(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    // Over the window, centred on it.
    QMessageBox box(this);
    FillErrorBox(box, MessageOfCurrentException(), file_in_hand_, DetailOfCurrentException());
    dialogs_->ShowError(box);
  }
  file_in_hand_.clear();
}

WindowSettings TMainForm::CurrentSettings() const {
  WindowSettings settings;
  RetouchSettings& retouch = settings.retouch;
  retouch.shade = ui_->RovivTrackBar->value();
  retouch.whiten = ui_->GammaTrackBar->value();
  retouch.contrast = ui_->BihakuTrackBar->value();
  retouch.pupil = ui_->SimilerTrackBar->value();
  retouch.whole = whole_;
  retouch.tone_curves = !menus_->tone_curves->isChecked();
  retouch.scale = menus_->scale->isChecked() ? ScaleMode::kAuto : ScaleMode::kNative;
  retouch.eyes = menus_->find_eyes->isChecked() ? EyeMode::kFind : EyeMode::kSpots;
  retouch.given_eyes = hand_eyes_;
  retouch.whiten_area = menus_->skin_whitening->isChecked() ? WhitenArea::kSkin : WhitenArea::kAll;
  retouch.smooth = ui_->SmoothTrackBar->value();
  settings.eye_check_box = ui_->EyeCheckBox->isChecked();
  return settings;
}

void TMainForm::RecordStep() { history_->Record(CurrentSettings()); }

void TMainForm::ApplySettings(const WindowSettings& settings) {
  RunGuarded([&] {
    {
      // The controls change without running their handlers.
      const QSignalBlocker roviv(ui_->RovivTrackBar), gamma(ui_->GammaTrackBar), bihaku(ui_->BihakuTrackBar),
          similer(ui_->SimilerTrackBar), smooth(ui_->SmoothTrackBar), eye_box(ui_->EyeCheckBox);
      ui_->RovivTrackBar->setValue(settings.retouch.shade);
      ui_->GammaTrackBar->setValue(settings.retouch.whiten);
      ui_->BihakuTrackBar->setValue(settings.retouch.contrast);
      ui_->SimilerTrackBar->setValue(settings.retouch.pupil);
      ui_->SmoothTrackBar->setValue(settings.retouch.smooth);
      ui_->EyeCheckBox->setChecked(settings.eye_check_box);
    }
    for (SliderValueBox* value_box : findChildren<SliderValueBox*>()) value_box->ShowPosition();
    menus_->scale->setChecked(settings.retouch.scale == ScaleMode::kAuto);
    menus_->find_eyes->setChecked(settings.retouch.eyes == EyeMode::kFind);
    menus_->tone_curves->setChecked(!settings.retouch.tone_curves);
    menus_->skin_whitening->setChecked(settings.retouch.whiten_area == WhitenArea::kSkin);
    whole_ = settings.retouch.whole;
    hand_eyes_ = settings.retouch.given_eyes;
    history_->Recorded(settings);
    RenderShowingProgress();
    ShowEyeStatus();
  });
}

void TMainForm::UseFaceModels(const std::filesystem::path& folder) { session_.UseFaceModels(folder); }

std::vector<PlacedEye> TMainForm::EyesInUse() const { return session_.EyesInUse(CurrentSettings().retouch); }

void TMainForm::RenderAndShowResult() {
  session_.Apply(CurrentSettings().retouch);
  ShowResult();
}

void TMainForm::RenderShowingProgress() {
  const bool long_work = qint64{OriginalBitmap.Width()} * OriginalBitmap.Height() >= kLongWorkPixels;
  BusyFeedback busy(*this, nullptr, QString(), long_work ? busy_bar_ : nullptr);
  RenderAndShowResult();
}

void TMainForm::ShowResult() {
  if (comparing_) {
    ui_->Image->ShowPicture(OriginalBitmap);
  } else if (menus_->mask_view->isChecked() && !ResultBitmap.Empty()) {
    PaintMaskView(mask_view_, ResultBitmap, MaskBitmap, session_.Skin(),
                  whole_ ? std::vector<PlacedEye>{} : EyesInUse(), ui_->SimilerTrackBar->value());
    ui_->Image->ShowPicture(mask_view_);
  } else {
    mask_view_ = PixelImage();
    ui_->Image->ShowPicture(ResultBitmap);
  }
}

void TMainForm::ShowEyeStatus() {
  if (OriginalBitmap.Empty()) return;
  QString text;
  const std::vector<PlacedEye> eyes = EyesInUse();
  if (whole_)
    text = tr(kWholePictureText);
  else if (!menus_->find_eyes->isChecked())
    text = tr(kFinderOffText);
  else if (hand_eyes_ && !eyes.empty())
    text = tr(kHandEyesText, nullptr, static_cast<int>(eyes.size()));
  else if (hand_eyes_ && session_.EyesSearched() && !session_.FoundEyes().empty())
    text = tr(kEyesRemovedText);
  else if (!session_.EyeSearchProblem().empty())
    text = tr(kNoFinderText).arg(QString::fromStdString(session_.EyeSearchProblem()));
  else if (eyes.empty())
    text = tr(kNoFaceText);
  else
    text = tr(kFacesFoundText, nullptr, static_cast<int>(CountFaces(eyes)));
  status_text_->setText(text);
}

void TMainForm::FindEyesMenuItemClick() {
  RunGuarded([this] {
    // The first search of a picture replaces the eyes placed by hand before it.
    if (menus_->find_eyes->isChecked() && !session_.EyesSearched()) hand_eyes_.reset();
    RenderShowingProgress();
    ShowEyeStatus();
  });
  RecordStep();
}

void TMainForm::PlaceEyeAt(QPointF point) {
  RunGuarded([&] {
    if (OriginalBitmap.Empty()) return;
    std::vector<PlacedEye> eyes = hand_eyes_.value_or(session_.FoundEyes());
    const std::int32_t distance = EyeDistanceForNewEye(eyes, OriginalBitmap.Width(), OriginalBitmap.Height());
    eyes.push_back(PlaceEye(point.x(), point.y(), distance / 100.0));
    hand_eyes_ = std::move(eyes);
    RenderShowingProgress();
    ShowEyeStatus();
  });
  RecordStep();
}

void TMainForm::RemoveEyeAt(QPointF point) {
  RunGuarded([&] {
    std::vector<PlacedEye> eyes = hand_eyes_.value_or(session_.FoundEyes());
    const std::optional<std::size_t> eye = EyeAt(eyes, point.x(), point.y(), ui_->SimilerTrackBar->value());
    if (!eye) return;
    eyes.erase(eyes.begin() + static_cast<std::ptrdiff_t>(*eye));
    hand_eyes_ = std::move(eyes);
    RenderShowingProgress();
    ShowEyeStatus();
  });
  RecordStep();
}

void TMainForm::MaskViewMenuItemClick() {
  RunGuarded([this] { ShowResult(); });
}

QString TMainForm::RetouchCommand() const { return RetouchCommandText(file_name_, CurrentSettings(), SaveOptions()); }

void TMainForm::CopyCommandMenuItemClick() {
  RunGuarded([this] { QGuiApplication::clipboard()->setText(RetouchCommand()); });
}

void TMainForm::ToneCurvesMenuItemClick() {
  RunGuarded([this] { RenderAndShowResult(); });
  RecordStep();
}

void TMainForm::SkinWhiteningMenuItemClick() {
  RunGuarded([this] { RenderShowingProgress(); });
  RecordStep();
}

void TMainForm::StackMenuItemClick() {
  // Placed now when both are docked; a floating one keeps its place.
  if (ui_->ToolWindow973->isFloating() || ui_->ToolWindow974->isFloating()) {
    GrowPictureWindows();
    return;
  }
  ArrangePictureWindows();
}

EncodeOptions TMainForm::SaveOptions() const {
  EncodeOptions options;
  options.quality = save_quality_;
  options.drop_location = menus_->drop_location->isChecked();
  return options;
}

void TMainForm::SaveQualityMenuItemClick() {
  if (const std::optional<int> quality = dialogs_->AskSaveQuality(this, save_quality_)) save_quality_ = *quality;
}

void TMainForm::ShowOriginalInResultView(bool shown) {
  if (shown == comparing_) return;
  comparing_ = shown;
  ShowResult();
  ShowPictureTitles();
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

void TMainForm::SmoothTrackBarChange() {
  RunGuarded([this] { RenderAndShowResult(); });
}

void TMainForm::SimilerTrackBarChange() {
  RunGuarded([this] {
    // The eye mask, whatever the check box shows.
    const bool was_whole = std::exchange(whole_, false);
    RenderShowingProgress();
    if (was_whole) ShowEyeStatus();
  });
}

void TMainForm::EyeCheckBoxClick() {
  RunGuarded([this] {
    whole_ = !ui_->EyeCheckBox->isChecked();
    RenderShowingProgress();
    ShowEyeStatus();
  });
  RecordStep();
}

void TMainForm::ScaleMenuItemClick() {
  RunGuarded([this] { RenderAndShowResult(); });
  RecordStep();
}

void TMainForm::LoadButtonClick() {
  RunGuarded([this] {
    const std::optional<QString> file_name = dialogs_->AskOpenFile(this);
    if (file_name) LoadPictureShowingProgress(*file_name);
  });
}

void TMainForm::LoadFile(const QString& file_name) {
  RunGuarded([&] { LoadPictureShowingProgress(file_name); });
}

void TMainForm::LoadPictureShowingProgress(const QString& file_name) {
  file_in_hand_ = file_name;
  {
    const bool long_work = QFileInfo(file_name).size() >= kLongLoadFileBytes;
    BusyFeedback busy(*this, status_text_, tr(kLoadingText), long_work ? busy_bar_ : nullptr);
    LoadPicture(file_name);
  }
  file_in_hand_.clear();
  ShowEyeStatus();
  // A damaged file is shown as far as it could be read: the user is told so.
  if (OriginalBitmap.Facts().ended_early) status_text_->setText(tr(kEndedEarlyText));
  // A whole picture whose file goes on after it: told too, nothing lost.
  if (OriginalBitmap.Facts().data_after_last_row) status_text_->setText(tr(kDataAfterLastRowText));
  // At the top-left at the present scale, or the whole of it when fitting.
  ui_->Image->PlaceNewPicture();
  ui_->OriginalImage->PlaceNewPicture();
  ShowStatusFacts();
}

void TMainForm::LoadPicture(const QString& file_name) {
  // The session takes the new picture only when all of its work succeeded,
  // so a load that fails at any step leaves the pictures and views as they
  // were. A new picture starts with the eye mask and the eyes found.
  RetouchSettings settings = CurrentSettings().retouch;
  settings.whole = false;
  settings.given_eyes.reset();
  session_.Open(NativeFileName(file_name), settings);
  whole_ = false;
  hand_eyes_.reset();
  file_name_ = file_name;
  ShowResult();
  ui_->OriginalImage->ShowPicture(OriginalBitmap);
  // The title names the file (Qt shows the file's name when the title is
  // empty, and the application's after it).
  setWindowTitle(QString());
  setWindowFilePath(file_name);
  // A new picture starts a new history.
  history_->Restart(CurrentSettings());
}

void TMainForm::SaveButtonClick() {
  RunGuarded([this] {
    const std::optional<QString> file_name = dialogs_->AskSaveFile(this, ProposedSaveName(file_name_));
    if (!file_name) return;
    file_in_hand_ = *file_name;
    std::vector<std::string> warnings;
    try {
      const bool long_work = qint64{ResultBitmap.Width()} * ResultBitmap.Height() >= kLongWorkPixels;
      BusyFeedback busy(*this, status_text_, tr(kSavingText), long_work ? busy_bar_ : nullptr);
      warnings = session_.SaveResult(NativeFileName(*file_name), SaveOptions());
    } catch (...) {
      // No earlier "saved" may stand beside the error box.
      status_text_->setText(tr(kNotSavedText).arg(PrintableFileName(QFileInfo(*file_name).fileName())));
      throw;
    }
    const QString saved = tr(kSavedText).arg(PrintableFileName(QFileInfo(*file_name).fileName()));
    if (warnings.empty()) {
      status_text_->setText(saved);
      return;
    }
    // What the format could not hold (a profile too large, say) is told
    // beside the name, so the user knows the file lacks it.
    QStringList left_out;
    for (const std::string& warning : warnings) left_out << QString::fromStdString(warning);
    status_text_->setText(tr("%1（%2）").arg(saved, left_out.join(QStringLiteral("; "))));
  });
}

void TMainForm::FormClose() {
  RunGuarded([this] {
    session_.Close();
    mask_view_ = PixelImage();
    hand_eyes_.reset();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

QMenu* TMainForm::createPopupMenu() { return nullptr; }

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The picture windows take their new size before the window's layout
  // places the dock for the new window size: a dock laid out for larger
  // picture windows than the window has room for gets squeezed for good.
  if (watched == this && event->type() == QEvent::Resize) {
    GrowPictureWindows();
    layout()->invalidate();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  // The first of the files dropped, as if chosen in the open dialog.
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  LoadFile(urls.first().toLocalFile());
}

bool TMainForm::event(QEvent* event) {
  // A key let go in another window never comes here: stop comparing.
  if (event->type() == QEvent::WindowDeactivate) ShowOriginalInResultView(false);
  const bool handled = QMainWindow::event(event);
  // The frame is known only once the window manager has framed the window:
  // then make the outer size, frame and caption included, 500 x 608.
  if (outer_size_pending_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      frameGeometry().size() != geometry().size()) {
    outer_size_pending_ = false;
    resize(kOuterSize - (frameGeometry().size() - geometry().size()));
  }
  return handled;
}

}  // namespace quorvel
