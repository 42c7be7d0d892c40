#include "app/main_form.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/about_box.h"
#include "app/busy_feedback.h"
#include "app/error_box.h"
#include "app/file_names.h"
#include "app/main_form_dialogs.h"
#include "app/tool_window_grip.h"
#include "imaging/working_scale.h"
#include "ui_main_form.h"

namespace quorvel {

namespace {

constexpr char kFormFontFamily[] = "ＭＳ Ｐゴシック";
constexpr int kFormFontPixels = 12;
constexpr int kControlFontPixels = 16;  // buttons, check box and labels
constexpr QSize kOuterSize{500, 560};
constexpr char kStatusText[] = "画像を読み込んで、スライダーで美人化の具合を調整してください";
constexpr char kScaleMenuText[] = "写真の大きさに合わせる";
constexpr char kFindEyesMenuText[] = "顔から目を探す";
constexpr char kMaskViewMenuText[] = "マスクを表示";
constexpr char kPlaceEyeMenuText[] = "ここを目にする";
constexpr char kRemoveEyeMenuText[] = "この目を外す";
constexpr char kCopyCommandMenuText[] = "コマンドをコピー";
constexpr char kFacesFoundText[] = "顔が %1 人見つかりました。目のまわりを美人化します";
constexpr char kHandEyesText[] = "目 %1 個のまわりを美人化します";
constexpr char kNoFaceText[] = "顔が見つかりません。暗い点を瞳として美人化します";
constexpr char kNoFinderText[] = "顔を探せません（%1）。暗い点を瞳として美人化します";
constexpr char kPupilToolTip[] =
    "見つけた目のまわりの範囲の大きさ（左ほど小さく）。顔が見つからないときは、瞳とみなす暗さ";
// Where a tool window's designed client size is kept while it floats.
constexpr char kDesignedClientSize[] = "designedClientSize";
constexpr char kLoadingText[] = "読み込み中…";
constexpr char kSavingText[] = "保存中…";
// Work on pictures from this size on takes about half a second or more
// here: it also shows the busy bar.
constexpr qint64 kLongWorkPixels = 12'000'000;
constexpr qint64 kLongLoadFileBytes = 4'000'000;  // compressed photos of about 12 MP

// Debian's fontconfig knows no "ＭＳ Ｐゴシック"; IPAPGothic has the same metrics.
void InstallFontSubstitutes() {
  QFont::insertSubstitution(QString::fromUtf8(kFormFontFamily), "IPAPGothic");
  QFont::insertSubstitution("MS PGothic", "IPAPGothic");
}

// A file name as a shell word: in single quotes, each quote in it closed,
// escaped and opened again.
QString ShellWord(const QString& text) {
  QString quoted = text;
  quoted.replace("'", "'\\''");
  return "'" + quoted + "'";
}

// The mask as a tint over the result, in proportion to its weight, with the
// edge of every eye region outlined.
void PaintMaskView(PixelImage& view, const PixelImage& result, const PixelImage& mask,
                   const std::vector<PlacedEye>& eyes, int pupil_position) {
  view.CopyFrom(result);
  constexpr int kTint[3] = {255, 64, 255};  // blue, green, red: magenta
  for (std::int32_t y = 0; y < view.Height(); ++y) {
    std::uint8_t* pixel = view.Data() + y * view.Stride();
    const std::uint8_t* weight = mask.Data() + y * mask.Stride();
    for (std::int32_t i = 0; i < view.Stride(); ++i) {
      const int w = weight[i] / 2;  // at most half tint: the picture stays visible
      pixel[i] = static_cast<std::uint8_t>((pixel[i] * (255 - w) + kTint[i % 3] * w) / 255);
    }
  }
  const double size = EyeRegionSizeFactor(pupil_position);
  for (const PlacedEye& eye : eyes) {
    const double reach_x = eye.eye_distance / 100.0 * kEyeRegionReach * size, reach_y = reach_x * kEyeRegionHeight;
    const int steps = std::max(16, static_cast<int>(8 * reach_x));
    for (int step = 0; step < steps; ++step) {
      const double angle = 2 * std::acos(-1.0) * step / steps;
      const auto x = static_cast<std::int32_t>(std::floor(eye.x / 100.0 + reach_x * std::cos(angle)));
      const auto y = static_cast<std::int32_t>(std::floor(eye.y / 100.0 + reach_y * std::sin(angle)));
      if (x >= 0 && y >= 0 && x < view.Width() && y < view.Height()) view.SetPixel(x, y, 0x00FFFF);
    }
  }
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
  status_text_ = new QLabel(QString::fromUtf8(kStatusText), ui_->StatusBar1);
  status_text_->setObjectName("StatusText");
  ui_->StatusBar1->addWidget(status_text_, 1);
  busy_bar_ = new QProgressBar(ui_->StatusBar1);
  busy_bar_->setObjectName("BusyBar");
  busy_bar_->setMaximumWidth(120);
  ui_->StatusBar1->addPermanentWidget(busy_bar_);
  busy_bar_->hide();
  ConnectHandlers();
  CreateShortcuts();
  LinkPictureViews();
  setAcceptDrops(true);
  installEventFilter(this);  // see eventFilter
  // The picture windows grow with the window (see GrowPictureWindows), but
  // the window may always shrink back to where it started.
  setMinimumSize(minimumSizeHint());
  AddScaleMenuItem();
  AddEyeMenuItems();
  AddAboutMenuItem();
  eye_search_.Prepare();  // the models are read while the user picks a picture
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
  // Named as quorvel-cli retouch names them, so a setting can be given to it.
  ui_->RovivTrackBar->SetPositionLabel(QString::fromUtf8("美人度"), "--shade");
  ui_->GammaTrackBar->SetPositionLabel(QString::fromUtf8("美白度"), "--whiten");
  ui_->BihakuTrackBar->SetPositionLabel(QString::fromUtf8("コントラスト"), "--contrast");
  ui_->SimilerTrackBar->SetPositionLabel(QString::fromUtf8("瞳検出"), "--pupil");
  ui_->SimilerTrackBar->setToolTip(QString::fromUtf8(kPupilToolTip));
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

void TMainForm::CreateShortcuts() {
  // Application-wide, so that they work from a floating tool window too
  // and whatever tool window is hidden.
  const auto add = [this](const char* text, QKeySequence keys, auto handler) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
  };
  add("画像読み込み", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { LoadButtonClick(); })->setObjectName("LoadAction");
  add("画像保存", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveButtonClick(); })->setObjectName("SaveAction");
  add("終了", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); })->setObjectName("QuitAction");
  // The zoom keys act on the retouched picture; the original follows.
  PictureView* view = ui_->Image;
  fit_action_ = add("全体表示", QKeySequence(Qt::CTRL | Qt::Key_0), [view] { view->FitToWindow(); });
  actual_size_action_ = add("等倍表示", QKeySequence(Qt::CTRL | Qt::Key_1), [view] { view->ShowActualSize(); });
  zoom_in_action_ = add("拡大", QKeySequence(Qt::CTRL | Qt::Key_Plus), [view] { view->ZoomIn(); });
  zoom_in_action_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  zoom_out_action_ = add("縮小", QKeySequence(Qt::CTRL | Qt::Key_Minus), [view] { view->ZoomOut(); });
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
  menu.addAction(fit_action_);
  menu.addAction(actual_size_action_);
  menu.addAction(zoom_in_action_);
  menu.addAction(zoom_out_action_);
  menu.addSeparator();
  menu.addAction(scale_menu_item_);
  menu.addAction(find_eyes_item_);
  menu.addAction(mask_view_item_);
  // The hand items act where the menu was opened, over the picture.
  const bool on_picture = point && !OriginalBitmap.Empty() && point->x() >= 0 && point->y() >= 0 &&
                          point->x() < OriginalBitmap.Width() && point->y() < OriginalBitmap.Height();
  QAction* place = menu.addAction(QString::fromUtf8(kPlaceEyeMenuText), this, [this, point] { PlaceEyeAt(*point); });
  place->setObjectName("PlaceEyeMenuItem");
  place->setEnabled(on_picture && find_eyes_item_->isChecked());
  QAction* remove = menu.addAction(QString::fromUtf8(kRemoveEyeMenuText), this, [this, point] { RemoveEyeAt(*point); });
  remove->setObjectName("RemoveEyeMenuItem");
  remove->setEnabled(on_picture && find_eyes_item_->isChecked() &&
                     EyeAt(eyes_, point->x(), point->y(), ui_->SimilerTrackBar->value()).has_value());
  menu.addAction(copy_command_item_);
  menu.addAction(QString::fromUtf8("すべてのツールウィンドウを表示"), this, &TMainForm::ShowAllToolWindows);
  menu.addSeparator();
  menu.addAction(about_menu_item_);
}

void TMainForm::ShowPictureMenu(QWidget* client, const QPoint& position) {
  QMenu menu(this);
  menu.setObjectName("PictureMenu");
  PictureView* view = client == ui_->ToolWindow973Client ? ui_->Image : ui_->OriginalImage;
  FillPictureMenu(menu, view->PicturePointAt(position));
  menu.exec(client->mapToGlobal(position));
}

void TMainForm::ShowAllToolWindows() {
  for (QDockWidget* tool_window :
       {ui_->ToolWindow971, ui_->ToolWindow972, ui_->ToolWindow973, ui_->ToolWindow974}) {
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
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize extra = (size() - (kOuterSize - frame)).expandedTo(QSize(0, 0));
  const bool both_docked = !ui_->ToolWindow973->isFloating() && !ui_->ToolWindow974->isFloating();
  int width = extra.width();
  if (both_docked) width = &tool_window == ui_->ToolWindow973 ? (width + 1) / 2 : width / 2;
  return designed + QSize(width, extra.height());
}

void TMainForm::GrowPictureWindows() {
  for (QDockWidget* tool_window : {ui_->ToolWindow973, ui_->ToolWindow974})
    if (!tool_window->isFloating()) tool_window->widget()->setFixedSize(DockedClientSize(*tool_window));
}

// One checked item, offered in the right-click menu of the settings and in
// the pictures' menu (FillPictureMenu).
void TMainForm::AddScaleMenuItem() {
  scale_menu_item_ = new QAction(QString::fromUtf8(kScaleMenuText), this);
  scale_menu_item_->setObjectName("ScaleMenuItem");
  scale_menu_item_->setCheckable(true);
  scale_menu_item_->setChecked(true);
  ui_->ToolWindow972Client->addAction(scale_menu_item_);
  ui_->ToolWindow972Client->setContextMenuPolicy(Qt::ActionsContextMenu);
  // triggered, not toggled: a change made by setChecked is no click.
  connect(scale_menu_item_, &QAction::triggered, this, &TMainForm::ScaleMenuItemClick);
}

// "顔から目を探す" joins the settings' menu; the mask view and the copied
// command are the pictures' (FillPictureMenu).
void TMainForm::AddEyeMenuItems() {
  find_eyes_item_ = new QAction(QString::fromUtf8(kFindEyesMenuText), this);
  find_eyes_item_->setObjectName("FindEyesMenuItem");
  find_eyes_item_->setCheckable(true);
  find_eyes_item_->setChecked(true);
  ui_->ToolWindow972Client->addAction(find_eyes_item_);
  connect(find_eyes_item_, &QAction::triggered, this, &TMainForm::FindEyesMenuItemClick);
  mask_view_item_ = new QAction(QString::fromUtf8(kMaskViewMenuText), this);
  mask_view_item_->setObjectName("MaskViewMenuItem");
  mask_view_item_->setCheckable(true);
  connect(mask_view_item_, &QAction::triggered, this, &TMainForm::MaskViewMenuItemClick);
  copy_command_item_ = new QAction(QString::fromUtf8(kCopyCommandMenuText), this);
  copy_command_item_->setObjectName("CopyCommandMenuItem");
  ui_->ToolWindow972Client->addAction(copy_command_item_);
  connect(copy_command_item_, &QAction::triggered, this, &TMainForm::CopyCommandMenuItemClick);
}

// "バージョン情報", in the settings' and the pictures' right-click menus.
void TMainForm::AddAboutMenuItem() {
  about_menu_item_ = new QAction(QString::fromUtf8(kAboutMenuText), this);
  about_menu_item_->setObjectName("AboutMenuItem");
  ui_->ToolWindow972Client->addAction(about_menu_item_);
  connect(about_menu_item_, &QAction::triggered, this, [this] { ShowAboutBox(this); });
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

ScaleMode TMainForm::ScaleModeFromMenu() const {
  return scale_menu_item_->isChecked() ? ScaleMode::kAuto : ScaleMode::kNative;
}

void TMainForm::UseFaceModels(const std::filesystem::path& folder) { eye_search_ = EyeSearch(folder); }

std::vector<PlacedEye> TMainForm::EyesInUse() const {
  return find_eyes_item_->isChecked() ? eyes_ : std::vector<PlacedEye>{};
}

void TMainForm::BuildMaskFromOriginal() {
  BuildMaskForEyes(MaskBitmap, OriginalBitmap, working_scale_, EyesInUse(), ui_->SimilerTrackBar->value());
  eye_mask_ = true;
}

void TMainForm::RenderAndShowResult() {
  RenderResultAtScale(ResultBitmap, OriginalBitmap, MaskBitmap, working_scale_, RenderParametersFromSliders());
  ShowResult();
}

void TMainForm::ShowResult() {
  if (mask_view_item_->isChecked() && !ResultBitmap.Empty()) {
    PaintMaskView(mask_view_, ResultBitmap, MaskBitmap, eye_mask_ ? EyesInUse() : std::vector<PlacedEye>{},
                  ui_->SimilerTrackBar->value());
    ui_->Image->ShowPicture(mask_view_);
  } else {
    mask_view_ = PixelImage();
    ui_->Image->ShowPicture(ResultBitmap);
  }
}

void TMainForm::FindEyesOnce() {
  if (eyes_searched_ || OriginalBitmap.Empty()) return;
  eyes_ = eye_search_.Find(OriginalBitmap);
  eyes_searched_ = true;
  eyes_changed_by_hand_ = false;
}

void TMainForm::ShowEyeStatus() {
  if (OriginalBitmap.Empty()) return;
  QString text = QString::fromUtf8(kStatusText);
  if (find_eyes_item_->isChecked()) {
    if (eyes_changed_by_hand_ && !eyes_.empty())
      text = QString::fromUtf8(kHandEyesText).arg(eyes_.size());
    else if (!eye_search_.Problem().empty())
      text = QString::fromUtf8(kNoFinderText).arg(QString::fromStdString(eye_search_.Problem()));
    else if (eyes_.empty())
      text = QString::fromUtf8(kNoFaceText);
    else
      text = QString::fromUtf8(kFacesFoundText).arg(eyes_.size() / 2);
  }
  status_text_->setText(text);
}

void TMainForm::FindEyesMenuItemClick() {
  RunGuarded([this] {
    if (find_eyes_item_->isChecked()) FindEyesOnce();
    if (eye_mask_) BuildMaskShowingProgress();
    RenderAndShowResult();
    ShowEyeStatus();
  });
}

void TMainForm::PlaceEyeAt(QPointF point) {
  RunGuarded([&] {
    if (OriginalBitmap.Empty()) return;
    const std::int32_t distance = EyeDistanceForNewEye(eyes_, OriginalBitmap.Width(), OriginalBitmap.Height());
    eyes_.push_back(PlaceEye(point.x(), point.y(), distance / 100.0));
    eyes_changed_by_hand_ = true;
    if (eye_mask_) BuildMaskShowingProgress();
    RenderAndShowResult();
    ShowEyeStatus();
  });
}

void TMainForm::RemoveEyeAt(QPointF point) {
  RunGuarded([&] {
    const std::optional<std::size_t> eye = EyeAt(eyes_, point.x(), point.y(), ui_->SimilerTrackBar->value());
    if (!eye) return;
    eyes_.erase(eyes_.begin() + static_cast<std::ptrdiff_t>(*eye));
    eyes_changed_by_hand_ = true;
    if (eye_mask_) BuildMaskShowingProgress();
    RenderAndShowResult();
    ShowEyeStatus();
  });
}

void TMainForm::MaskViewMenuItemClick() {
  RunGuarded([this] { ShowResult(); });
}

QString TMainForm::RetouchCommand() const {
  const QFileInfo input(file_name_);
  const QString output = input.dir().filePath(input.completeBaseName() + "-retouched." + input.suffix());
  QString command = "quorvel-cli retouch " + ShellWord(QDir::toNativeSeparators(file_name_)) + " " +
                    ShellWord(QDir::toNativeSeparators(output));
  command += QString(" --shade %1 --whiten %2 --contrast %3 --pupil %4")
                 .arg(ui_->RovivTrackBar->value())
                 .arg(ui_->GammaTrackBar->value())
                 .arg(ui_->BihakuTrackBar->value())
                 .arg(ui_->SimilerTrackBar->value());
  if (!eye_mask_) command += " --whole";
  if (!scale_menu_item_->isChecked()) command += " --scale native";
  // Eyes changed by hand are written out; those found, the command finds
  // again. With none left it is the dark-spot mask.
  if (!find_eyes_item_->isChecked() || (eyes_changed_by_hand_ && eyes_.empty())) {
    command += " --eyes spots";
  } else if (eyes_changed_by_hand_) {
    for (const PlacedEye& eye : eyes_) command += " --eye " + QString::fromStdString(EyeText(eye));
  }
  return command;
}

void TMainForm::CopyCommandMenuItemClick() {
  RunGuarded([this] { QGuiApplication::clipboard()->setText(RetouchCommand()); });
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
    BuildMaskShowingProgress();
    RenderAndShowResult();
  });
}

void TMainForm::EyeCheckBoxClick() {
  RunGuarded([this] {
    if (ui_->EyeCheckBox->isChecked()) {
      BuildMaskShowingProgress();
    } else {
      FillGray(MaskBitmap, 255);
      eye_mask_ = false;
    }
    RenderAndShowResult();
  });
}

void TMainForm::ScaleMenuItemClick() {
  RunGuarded([this] {
    working_scale_.Prepare(OriginalBitmap, ScaleModeFromMenu());
    if (eye_mask_) BuildMaskFromOriginal();
    RenderAndShowResult();
  });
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
  {
    const bool long_work = QFileInfo(file_name).size() >= kLongLoadFileBytes;
    BusyFeedback busy(*this, status_text_, QString::fromUtf8(kLoadingText), long_work ? busy_bar_ : nullptr);
    LoadPicture(file_name);
  }
  ShowEyeStatus();
  // At the top-left at the present scale, or the whole of it when fitting.
  ui_->Image->PlaceNewPicture();
  ui_->OriginalImage->PlaceNewPicture();
}

void TMainForm::BuildMaskShowingProgress() {
  const bool long_work = qint64{OriginalBitmap.Width()} * OriginalBitmap.Height() >= kLongWorkPixels;
  BusyFeedback busy(*this, nullptr, QString(), long_work ? busy_bar_ : nullptr);
  BuildMaskFromOriginal();
}

void TMainForm::LoadPicture(const QString& file_name) {
  // Everything is built aside and taken over only when all of it worked, so a
  // load that fails at any step leaves the pictures and views as they were.
  // The result and mask are built in the spares the previous load handed
  // back, whose memory a picture of the same size reuses.
  PixelImage original;
  original.LoadFromFile(NativeFileName(file_name));
  original.ConvertTo24Bits();
  spare_result_.CopyFrom(original);
  // The eye mask writes every pixel: the mask needs only the size.
  if (spare_mask_.Width() != original.Width() || spare_mask_.Height() != original.Height())
    spare_mask_.SetSize(original.Width(), original.Height());
  WorkingScale working;
  working.Prepare(original, ScaleModeFromMenu());
  // The finding runs once per load, and only when its eyes are wanted.
  const bool find_eyes = find_eyes_item_->isChecked();
  std::vector<PlacedEye> eyes;
  if (find_eyes) eyes = eye_search_.Find(original);
  BuildMaskForEyes(spare_mask_, original, working, eyes, ui_->SimilerTrackBar->value());
  RenderResultAtScale(spare_result_, original, spare_mask_, working, RenderParametersFromSliders());

  OriginalBitmap = std::move(original);
  working_scale_ = std::move(working);
  eye_mask_ = true;
  eyes_ = std::move(eyes);
  eyes_searched_ = find_eyes;
  eyes_changed_by_hand_ = false;
  file_name_ = file_name;
  std::swap(ResultBitmap, spare_result_);
  std::swap(MaskBitmap, spare_mask_);
  ShowResult();
  ui_->OriginalImage->ShowPicture(OriginalBitmap);
}

void TMainForm::SaveButtonClick() {
  RunGuarded([this] {
    const std::optional<QString> file_name = dialogs_->AskSaveFile(this);
    if (!file_name) return;
    const bool long_work = qint64{ResultBitmap.Width()} * ResultBitmap.Height() >= kLongWorkPixels;
    BusyFeedback busy(*this, status_text_, QString::fromUtf8(kSavingText), long_work ? busy_bar_ : nullptr);
    ResultBitmap.SaveToFile(NativeFileName(*file_name));
  });
}

void TMainForm::FormClose() {
  RunGuarded([this] {
    ResultBitmap = TRovivBitmap();
    MaskBitmap = TRovivBitmap();
    OriginalBitmap = PixelImage();
    working_scale_ = WorkingScale();
    spare_result_ = TRovivBitmap();
    spare_mask_ = TRovivBitmap();
    mask_view_ = PixelImage();
    eyes_.clear();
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
