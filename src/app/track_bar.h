#pragma once
// A horizontal slider that also tells when a movement ends. QSlider reports
// every position it passes (valueChanged) but nothing when a key is let go
// or a drag or groove click is released; the window renders once more then.

#include <QSlider>

#include "imaging/adjustment_parameters.h"

namespace quorvel {

class TrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TrackBar(QWidget* parent = nullptr);

  // Takes range, start position and tick interval from spec.
  void ApplySpec(const SliderSpec& spec);

 signals:
  // A key that moves the slider was let go, or a mouse button was released.
  void movementEnded();

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quorvel
