#pragma once
// Quorvel's one window: the dock with its four tool windows (buttons,
// settings, the retouched and the original picture), the status bar, and
// the handlers that turn every slider move, check-box click, load and save
// into runs of the retouching filters.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QMainWindow>
#include <QPointF>

#include "app/main_form_dialogs.h"
#include "app/settings_history.h"
#include "app/window_menus.h"
#include "core/pixel_image.h"
#include "faces/face_finder.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/eye_regions.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"
#include "retouch/retouch_session.h"
#include "retouch/retouch_settings.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QUndoStack;

namespace Ui {
class TMainForm;
}

namespace quorvel {

class TMainForm : public QMainWindow {
  Q_OBJECT

  // The picture in work, its masks and its result: every retouching of the
  // window goes through it. First, so that the pictures below can name its.
  RetouchSession session_;

 public:
  // dialogs answers the file dialogs and shows the error box; by default
  // Qt's own dialogs.
  explicit TMainForm(std::unique_ptr<MainFormDialogs> dialogs = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Loads file_name as if it had been chosen in the open dialog.
  void LoadFile(const QString& file_name);

  // Event handlers. Each runs its whole work synchronously and shows any
  // error it raises in the error box.
  void RovivTrackBarChange();
  void GammaTrackBarChange();
  void BihakuTrackBarChange();
  void SimilerTrackBarChange();
  void SmoothTrackBarChange();
  void EyeCheckBoxClick();
  // The menu item "写真の大きさに合わせる" checked or unchecked: the mask
  // (unless it is the whole-picture one) and the result are made again at
  // the chosen scale.
  void ScaleMenuItemClick();
  // The menu item "顔から目を探す" checked or unchecked: the mask is made
  // around the eyes of the faces found (found now if the picture was not
  // searched yet), or from the dark spots, and the result rendered again.
  void FindEyesMenuItemClick();
  // "ここを目にする" at point (picture pixels): an eye region centred
  // there, sized like the other eyes; "この目を外す": the eye whose region
  // holds point is dropped. Both last until the next load.
  void PlaceEyeAt(QPointF point);
  void RemoveEyeAt(QPointF point);
  // "マスクを表示" checked or unchecked: the result view shows the mask as
  // a tint and outlines the eyes in use, or the plain result.
  void MaskViewMenuItemClick();
  // "コマンドをコピー": RetouchCommand() to the clipboard.
  void CopyCommandMenuItemClick();
  // "トーンカーブを使わない" checked or unchecked: the result rendered
  // without the power curve and the S-curve, or with them.
  void ToneCurvesMenuItemClick();
  // "美白は肌だけ" checked or unchecked: the whitening on the skin of the
  // faces (the whole picture when there are none), or over the whole picture.
  void SkinWhiteningMenuItemClick();
  // "上下に並べる" checked or unchecked: the picture windows one above the
  // other, or side by side.
  void StackMenuItemClick();
  // "保存の画質…": asks the quality lossy formats are saved at, for the run.
  void SaveQualityMenuItemClick();
  // The quality saves use: 1..100, or 0 for each format's own default.
  int SaveQuality() const { return save_quality_; }
  // How a save writes the file: the quality and "位置情報を残さない".
  EncodeOptions SaveOptions() const;
  // Holding the compare key shows the original in the result view.
  void ShowOriginalInResultView(bool shown);

  // The undo history: one step per slider movement, check-box click, menu
  // setting and eye placed or removed by hand; cleared by a load.
  QUndoStack& UndoStack() { return history_->Stack(); }
  // The settings as the controls and the eyes are now.
  WindowSettings CurrentSettings() const;
  // The quorvel-cli retouch command that renders what the window shows.
  QString RetouchCommand() const;
  // The eyes the mask is made around (empty: the dark-spot mask).
  std::vector<PlacedEye> EyesInUse() const;
  // Reads the face models from folder instead of the program's own, from
  // the next load on (the tests give it a broken copy).
  void UseFaceModels(const std::filesystem::path& folder);
  void LoadButtonClick();
  void SaveButtonClick();
  void FormClose();

  // No menu of tool windows on the dock: the picture windows' menu is
  // where closed tool windows are brought back.
  QMenu* createPopupMenu() override;

  // The right-click menu of the picture windows: undo, zoom commands, the
  // settings and "すべてのツールウィンドウを表示". Items for the pictures go here.
  // point, when given, is the picture point the menu was opened over (for
  // the items that place and remove eyes).
  void FillPictureMenu(QMenu& menu, std::optional<QPointF> point = std::nullopt);

  // Shows every hidden tool window again, docked where it was.
  void ShowAllToolWindows();

  // The run's pictures: the retouched result shown in Image, the weight of
  // the retouching, and the loaded picture shown in OriginalImage. Empty
  // until a picture is loaded; then all three have its size. The session
  // holds them.
  TRovivBitmap& ResultBitmap;
  TRovivBitmap& MaskBitmap;
  PixelImage& OriginalBitmap;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Runs handler; an error it raises is shown in the error box and the
  // window goes on with its pictures as they are.
  template <typename Handler>
  void RunGuarded(Handler&& handler);

  void ApplyFonts();
  void ApplySliderSpecs();
  void ArrangeToolWindows();
  void SetDockedLook(QDockWidget& tool_window, bool docked);
  void ConnectHandlers();
  // Zooming or panning one picture view moves the other alike.
  void LinkPictureViews();
  void ShowPictureMenu(QWidget* client, const QPoint& position);
  // The client size of a docked tool window: the picture windows share
  // what the window has beyond its starting size.
  QSize DockedClientSize(const QDockWidget& tool_window) const;
  void GrowPictureWindows();
  // The status bar's word on the eyes after a load or a mode change.
  void ShowEyeStatus();
  // Shows ResultBitmap in Image, tinted by the mask when the mask is shown.
  void ShowResult();
  // The titles drawn over the docked picture views.
  void AddPictureTitles();
  void ShowPictureTitles();
  // The picture's size and the zoom beside the status text.
  void AddStatusFacts();
  void ShowStatusFacts();
  // Places the picture windows side by side or one above the other.
  void ArrangePictureWindows();
  // After the user's action: a step of the undo history from the settings
  // last recorded to those of now, when they differ.
  void RecordStep();
  // Sets the controls and the eyes to settings (recording nothing) and
  // renders what they give.
  void ApplySettings(const WindowSettings& settings);

  // Renders ResultBitmap for the current settings (the session remakes the
  // mask when they changed it), and shows it in Image.
  void RenderAndShowResult();
  // The same with the user told that it runs, for changes that remake the
  // mask of a large picture.
  void RenderShowingProgress();
  void LoadPicture(const QString& file_name);
  // LoadPicture with the user told that it runs, and the views placed for
  // a new picture once it is shown.
  void LoadPictureShowingProgress(const QString& file_name);

  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<MainFormDialogs> dialogs_;
  QLabel* status_text_ = nullptr;
  // Shown in the status bar while work on a large picture runs.
  QProgressBar* busy_bar_ = nullptr;
  // Whether MaskBitmap is the whole-picture mask (false: the eye mask).
  bool whole_ = false;
  // The loaded picture's eyes as placed and removed by hand since its load
  // (starting from those found); none: the eyes found are used.
  std::optional<std::vector<PlacedEye>> hand_eyes_;
  QString file_name_;  // the loaded picture's
  // The tinted result shown while the mask is shown; never saved.
  PixelImage mask_view_;
  // The outer size is set once the window manager has framed the window.
  bool outer_size_pending_ = true;
  SettingsHistory* history_ = nullptr;
  // Its shortcuts, its menus and their items.
  std::unique_ptr<WindowMenus> menus_;
  int save_quality_ = 0;
  // The original shown in the result view while the compare key is held.
  bool comparing_ = false;
  QLabel* result_title_ = nullptr;
  QLabel* original_title_ = nullptr;
  QLabel* picture_size_text_ = nullptr;
  QLabel* zoom_text_ = nullptr;
  // The file a load or save works on, for the error box; empty otherwise.
  QString file_in_hand_;
};

}  // namespace quorvel
