// The slider reports the end of each movement on top of every position.

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/track_bar.h"

namespace quorvel {
namespace {

TEST(TrackBar, KeyStepsReportPositionThenEndOfMovement) {
  TrackBar slider;
  slider.ApplySpec({"Test", 0, 10, 5, 1});
  QSignalSpy positions(&slider, &QSlider::valueChanged);
  QSignalSpy ends(&slider, &TrackBar::movementEnded);

  QTest::keyClick(&slider, Qt::Key_Right);
  EXPECT_EQ(slider.value(), 6);
  EXPECT_EQ(positions.count(), 1);
  EXPECT_EQ(ends.count(), 1);

  // A held key: one position per repeat, one end when it is let go.
  for (int repeat = 0; repeat < 3; ++repeat) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), repeat > 0);
    QApplication::sendEvent(&slider, &press);
    if (repeat < 2) {
      QKeyEvent repeated_release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(&slider, &repeated_release);
    }
  }
  EXPECT_EQ(slider.value(), 3);
  EXPECT_EQ(positions.count(), 4);
  EXPECT_EQ(ends.count(), 1);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(&slider, &release);
  EXPECT_EQ(ends.count(), 2);

  // Keys that move nothing end nothing.
  QTest::keyClick(&slider, Qt::Key_A);
  EXPECT_EQ(ends.count(), 2);
}

TEST(TrackBar, MouseReleaseEndsTheMovement) {
  TrackBar slider;
  slider.ApplySpec({"Test", 0, 100, 50, 10});
  slider.resize(281, 32);
  slider.show();
  QSignalSpy ends(&slider, &TrackBar::movementEnded);
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
  EXPECT_EQ(ends.count(), 0);
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(270, 10));
  EXPECT_EQ(ends.count(), 1);
  EXPECT_GT(slider.value(), 50);  // a click on the groove pages toward it
}

}  // namespace
}  // namespace quorvel
