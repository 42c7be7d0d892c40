#pragma once
// A horizontal slider that also tells when a movement ends. QSlider reports
// every position it passes (valueChanged) but nothing when a key is let go
// or a drag or groove click is released; the window renders once more then.
// While it moves it shows its name and position beside it, with the
// command-line option that gives the same setting; a right-click offers to
// put it back at its start position.

#include <QSlider>

#include "imaging/adjustment_parameters.h"

namespace quorvel {

class TrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TrackBar(QWidget* parent = nullptr);

  // Takes range, start position and tick interval from spec.
  void ApplySpec(const SliderSpec& spec);

  // What the moving slider is called, e.g. "美人度" and "--shade".
  void SetPositionLabel(const QString& name, const QString& option);

  // "美人度 -120 (--shade -120)" for the present position.
  QString PositionText() const;

  // To value, as a move there by the user: the position changes, then the
  // movement ends.
  void MoveTo(int value);
  // Back to the start position, the same way.
  void ResetToStart();

 signals:
  // A key that moves the slider was let go, or a mouse button was released.
  void movementEnded();

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowPositionWhileMoving();

  int start_ = 0;
  QString name_;
  QString option_;
};

}  // namespace quorvel
