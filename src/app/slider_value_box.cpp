/*
 * Keeps a text field and a slider in step both ways. Each change of the slider rewrites the text,
 * while Enter sends the typed number through a check to the slider's MoveTo, whose change then
 * comes back as new text.
 */
#include "app/slider_value_box.h"

#include <QKeyEvent>
#include <QToolTip>

#include "app/track_bar.h"

namespace quorvel {

namespace {

constexpr int kRangeTipMilliseconds = 4000;

}  // namespace

SliderValueBox::SliderValueBox(TrackBar& slider, const QString& name, QWidget* parent)
    : QLineEdit(parent), slider_(slider), name_(name) {
  setAlignment(Qt::AlignRight);
  setMaxLength(6);
  // The range here is read once, at construction; RangeText reads it again at each refusal.
  setToolTip(tr("%1 (%2..%3): 数値を入力して Enter").arg(name_).arg(slider_.minimum()).arg(slider_.maximum()));
  ShowPosition();
  connect(&slider_, &QSlider::valueChanged, this, &SliderValueBox::ShowPosition);
  connect(this, &QLineEdit::returnPressed, this, &SliderValueBox::ApplyTypedValue);
}

QString SliderValueBox::RangeText() const {
  return tr("%1には %2..%3 の整数を入力してください").arg(name_).arg(slider_.minimum()).arg(slider_.maximum());
}

void SliderValueBox::ShowPosition() { setText(QString::number(slider_.value())); }

void SliderValueBox::ApplyTypedValue() {
  bool whole_number = false;
  // Empty text, "1.5" or an overflowing number gives 0, so only the flag tells these from a typed
  // 0.
  const int value = text().trimmed().toInt(&whole_number);
  if (!whole_number || value < slider_.minimum() || value > slider_.maximum()) {
    selectAll();
    QToolTip::showText(mapToGlobal(QPoint(0, height())), RangeText(), this, QRect(), kRangeTipMilliseconds);
    return;
  }
  // MoveTo would end a movement even at an unchanged position.
  if (value == slider_.value()) return;
  slider_.MoveTo(value);
}

void SliderValueBox::focusOutEvent(QFocusEvent* event) {
  // A value typed but not confirmed is dropped.
  ShowPosition();
  QLineEdit::focusOutEvent(event);
}

void SliderValueBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ShowPosition();
    selectAll();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace quorvel
