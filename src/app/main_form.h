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
#include "platform/pixel_image.h"

class QDockWidget;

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
  void LoadButtonClick();
  void SaveButtonClick();
  void FormClose();

  // No menu of tool windows: a closed tool window stays hidden.
  QMenu* createPopupMenu() override;

  // The run's pictures: the retouched result shown in Image, the weight of
  // the retouching, and the loaded picture shown in OriginalImage. Empty
  // until a picture is loaded; then all three have its size.
  TRovivBitmap ResultBitmap;
  TRovivBitmap MaskBitmap;
  PixelImage OriginalBitmap;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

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

  // The filter parameters for the sliders' current positions.
  RenderParameters RenderParametersFromSliders() const;
  float DarknessThresholdFromSlider() const;

  void BuildMaskFromOriginal();
  // Renders ResultBitmap from the original and the mask, and shows it in Image.
  void RenderAndShowResult();
  void LoadPicture(const QString& file_name);

  std::unique_ptr<Ui::TMainForm> ui_;
  std::unique_ptr<MainFormDialogs> dialogs_;
  // The outer size is set once the window manager has framed the window.
  bool outer_size_pending_ = true;
};

}  // namespace quorvel
