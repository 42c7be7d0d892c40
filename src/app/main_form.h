#pragma once
// Quorvel's one window: the dock with its four tool windows (buttons,
// settings, the retouched and the original picture), the status bar, and
// the handlers that turn every slider move, check-box click, load and save
// into runs of the retouching filters.

#include <memory>

#include <QMainWindow>

#include "app/main_form_dialogs.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"
#include "platform/pixel_image.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;

namespace Ui {
class TMainForm;
}

namespace quorvel {

class TMainForm : public QMainWindow {
  Q_OBJECT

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
  void EyeCheckBoxClick();
  // The menu item "写真の大きさに合わせる" checked or unchecked: the mask
  // (unless it is the whole-picture one) and the result are made again at
  // the chosen scale.
  void ScaleMenuItemClick();
  void LoadButtonClick();
  void SaveButtonClick();
  void FormClose();

  // No menu of tool windows on the dock: the picture windows' menu is
  // where closed tool windows are brought back.
  QMenu* createPopupMenu() override;

  // The right-click menu of the picture windows: zoom commands and
  // "すべてのツールウィンドウを表示". Items for the pictures go here.
  void FillPictureMenu(QMenu& menu);

  // Shows every hidden tool window again, docked where it was.
  void ShowAllToolWindows();

  // The run's pictures: the retouched result shown in Image, the weight of
  // the retouching, and the loaded picture shown in OriginalImage. Empty
  // until a picture is loaded; then all three have its size.
  TRovivBitmap ResultBitmap;
  TRovivBitmap MaskBitmap;
  PixelImage OriginalBitmap;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The result and mask of the picture before, kept for the next load to
  // build into (the memory of a picture is reused rather than asked of the
  // system again); their contents mean nothing.
  TRovivBitmap spare_result_;
  TRovivBitmap spare_mask_;

  // Runs handler; an error it raises is shown in the error box and the
  // window goes on with its pictures as they are.
  template <typename Handler>
  void RunGuarded(Handler&& handler);

  void ApplyFonts();
  void ApplySliderSpecs();
  void ArrangeToolWindows();
  void SetDockedLook(QDockWidget& tool_window, bool docked);
  void ConnectHandlers();
  // Ctrl+O, Ctrl+S, Ctrl+Q and the zoom keys, wherever the focus is.
  void CreateShortcuts();
  // Zooming or panning one picture view moves the other alike.
  void LinkPictureViews();
  void ShowPictureMenu(QWidget* client, const QPoint& position);
  // The client size of a docked tool window: the picture windows share
  // what the window has beyond its starting size.
  QSize DockedClientSize(const QDockWidget& tool_window) const;
  void GrowPictureWindows();
  void AddScaleMenuItem();
  void AddAboutMenuItem();

  // The filter parameters for the sliders' current positions.
  RenderParameters RenderParametersFromSliders() const;
  float DarknessThresholdFromSlider() const;
  ScaleMode ScaleModeFromMenu() const;

  void BuildMaskFromOriginal();
  // Renders ResultBitmap from the original and the mask, and shows it in Image.
  void RenderAndShowResult();
  void LoadPicture(const QString& file_name);
  // LoadPicture with the user told that it runs, and the views placed for
  // a new picture once it is shown.
  void LoadPictureShowingProgress(const QString& file_name);
  void BuildMaskShowingProgress();

  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<MainFormDialogs> dialogs_;
  QLabel* status_text_ = nullptr;
  // Shown in the status bar while work on a large picture runs.
  QProgressBar* busy_bar_ = nullptr;
  QAction* fit_action_ = nullptr;
  QAction* actual_size_action_ = nullptr;
  QAction* zoom_in_action_ = nullptr;
  QAction* zoom_out_action_ = nullptr;
  // "写真の大きさに合わせる": checked, large photos are retouched at the
  // working scale; unchecked, at their own size.
  QAction* scale_menu_item_ = nullptr;
  QAction* about_menu_item_ = nullptr;
  // The loaded picture as the mask and the shading see it.
  WorkingScale working_scale_;
  // Whether MaskBitmap is the eye mask (false: the whole-picture mask).
  bool eye_mask_ = true;
  // The outer size is set once the window manager has framed the window.
  bool outer_size_pending_ = true;
};

}  // namespace quorvel
