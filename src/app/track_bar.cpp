#include "app/track_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace quorvel {

namespace {

bool MovesSlider(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setTickPosition(TicksBelow); }

void TrackBar::ApplySpec(const SliderSpec& spec) {
  setRange(spec.minimum, spec.maximum);
  setValue(spec.start);
  setTickInterval(spec.tick_interval);
}

void TrackBar::keyReleaseEvent(QKeyEvent* event) {
  QSlider::keyReleaseEvent(event);
  // A held key repeats releases too; only the real one ends the movement.
  if (MovesSlider(event->key()) && !event->isAutoRepeat()) emit movementEnded();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) emit movementEnded();
}

}  // namespace quorvel
