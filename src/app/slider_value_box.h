#pragma once
// The number beside a slider: it shows the slider's position, and a
// position typed into it and confirmed with Enter moves the slider there,
// as one movement (the window renders and records it once). A value that
// is no whole number or lies outside the slider's range is refused: the
// slider stays, and a tip shows the range.

#include <QLineEdit>

namespace quorvel {

class TrackBar;

class SliderValueBox : public QLineEdit {
  Q_OBJECT

 public:
  // Shows slider's position from now on; name is the slider's, for the tip.
  SliderValueBox(TrackBar& slider, const QString& name, QWidget* parent);

  // What a refused value shows: the name and the range, e.g.
  // "美人度には -300..300 の整数を入力してください".
  QString RangeText() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowPosition();
  void ApplyTypedValue();

  TrackBar& slider_;
  QString name_;
};

}  // namespace quorvel
