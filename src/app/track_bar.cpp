/*
 * Extends a slider with a signal for the end of a movement and a tip that follows the handle.
 * Position changes arrive through valueChanged, which places the tip; key releases, mouse releases
 * and MoveTo then emit movementEnded. ApplySpec supplies the position that the context menu's
 * reset returns to.
 */
#include "app/track_bar.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace quorvel {

namespace {

constexpr int kPositionTipMilliseconds = 2000;

bool MovesSlider(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
  }
}

}  // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(TicksBelow);
  connect(this, &QSlider::valueChanged, this, &TrackBar::ShowPositionWhileMoving);
}

void TrackBar::ApplySpec(const SliderSpec& spec) {
  // The range comes first because setValue clamps to it: under QSlider's default 0..99, a start of
  // -120 would become 0.
  setRange(spec.minimum, spec.maximum);
  setValue(spec.start);
  setTickInterval(spec.tick_interval);
  start_ = spec.start;
}

void TrackBar::SetPositionLabel(const QString& name, const QString& option) {
  name_ = name;
  option_ = option;
}

QString TrackBar::PositionText() const { return QStringLiteral("%1 %2 (%3 %2)").arg(name_).arg(value()).arg(option_); }

void TrackBar::MoveTo(int value) {
  // Emits valueChanged only if the position differs, whereas movementEnded follows in either case.
  setValue(value);
  emit movementEnded();
}

void TrackBar::ResetToStart() { MoveTo(start_); }

void TrackBar::ShowPositionWhileMoving() {
  // Only a move by the user: dragged, or moved by keys, wheel or click while focused.
  if (name_.isEmpty() || !isVisible() || !(isSliderDown() || hasFocus())) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The style knows where it draws the handle, so the tip sits below the handle's centre, at the
  // widget's lower edge.
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  QToolTip::showText(mapToGlobal(QPoint(handle.center().x(), height())), PositionText(), this, QRect(),
                     kPositionTipMilliseconds);
}

void TrackBar::keyReleaseEvent(QKeyEvent* event) {
  QSlider::keyReleaseEvent(event);
  // A held key repeats releases too; only the real one ends the movement.
  if (MovesSlider(event->key()) && !event->isAutoRepeat()) emit movementEnded();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so the slider is no longer held down when listeners hear that the
  // movement ended.
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) emit movementEnded();
}

void TrackBar::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(tr("初期値に戻す"), this, &TrackBar::ResetToStart);
  menu.exec(event->globalPos());
}

}  // namespace quorvel
