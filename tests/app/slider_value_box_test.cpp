// The number beside a slider: it follows the slider, a typed value moves the
// slider as one movement, and what is out of range or no number is refused
// with the range shown.

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "app/slider_value_box.h"
#include "app/track_bar.h"

namespace quorvel {
namespace {

struct Fixture {
  Fixture() : box(slider, "美人度", &parent) {
    slider.ApplySpec({"Test", -300, 300, 0, 20});
    parent.show();
  }
  QWidget parent;
  TrackBar slider{&parent};
  SliderValueBox box;
};

void Type(SliderValueBox& box, const QString& text) {
  box.setFocus();
  box.clear();
  QTest::keyClicks(&box, text);
  QTest::keyClick(&box, Qt::Key_Return);
}

TEST(SliderValueBox, ShowsTheSlidersPositionAsItMoves) {
  Fixture f;
  EXPECT_EQ(f.box.text(), "0");
  f.slider.setValue(-120);
  EXPECT_EQ(f.box.text(), "-120");
}

TEST(SliderValueBox, ATypedValueMovesTheSliderAsOneMovement) {
  Fixture f;
  QSignalSpy positions(&f.slider, &QSlider::valueChanged);
  QSignalSpy ends(&f.slider, &TrackBar::movementEnded);
  Type(f.box, "-125");
  EXPECT_EQ(f.slider.value(), -125);
  EXPECT_EQ(positions.count(), 1);
  EXPECT_EQ(ends.count(), 1);
  // The same value again is no movement.
  QTest::keyClick(&f.box, Qt::Key_Return);
  EXPECT_EQ(ends.count(), 1);
}

TEST(SliderValueBox, OutOfRangeOrNoNumberIsRefusedWithTheRange) {
  Fixture f;
  f.slider.setValue(40);
  QSignalSpy ends(&f.slider, &TrackBar::movementEnded);
  for (const char* typed : {"301", "-301", "12a", ""}) {
    SCOPED_TRACE(typed);
    Type(f.box, typed);
    EXPECT_EQ(f.slider.value(), 40);
    EXPECT_EQ(ends.count(), 0);
    EXPECT_EQ(QToolTip::text(), "美人度には -300..300 の整数を入力してください");
  }
  // Leaving the box puts the slider's position back in it.
  QFocusEvent leave(QEvent::FocusOut);
  QApplication::sendEvent(&f.box, &leave);
  EXPECT_EQ(f.box.text(), "40");
}

TEST(SliderValueBox, EscapeDropsWhatWasTyped) {
  Fixture f;
  f.box.setFocus();
  f.box.clear();
  QTest::keyClicks(&f.box, "77");
  QTest::keyClick(&f.box, Qt::Key_Escape);
  EXPECT_EQ(f.box.text(), "0");
  EXPECT_EQ(f.slider.value(), 0);
}

}  // namespace
}  // namespace quorvel
