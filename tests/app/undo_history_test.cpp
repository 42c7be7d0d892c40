// Undo and redo: one step per user action (a whole slider drag, a key step,
// a click, a menu setting, an eye placed or removed by hand), each undone to
// exactly the picture the window showed then, and a load starting anew.

#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include "app/track_bar.h"
#include "formats/picture_files.h"
#include "scale_measures.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

// The build supplies QUORVEL_SAMPLES. Wrapping it in std::string lets + append the file name.
const std::string kPortrait = std::string(QUORVEL_SAMPLES) + "/astronaut.bmp";

// Takes a copy of the whole pixel buffer, Stride() bytes for each row, so a snapshot stays as it
// was when later actions render into the same bitmap. An empty picture gives an empty vector.
std::vector<std::uint8_t> Bytes(const PixelImage& picture) {
  if (picture.Empty()) return {};
  return {picture.Data(), picture.Data() + picture.Stride() * picture.Height()};
}

// GoogleTest makes a new fixture for each test, so each starts with its own window, temporary
// folder and freshly loaded portrait.
class UndoHistoryTest : public ::testing::Test {
 public:  // the table of actions below acts through it
  // A failed ASSERT_ in here makes GoogleTest skip the test body, so the tests can rely on a
  // loaded picture.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The sample portrait at twice its size, so that 写真の大きさに合わせる
    // changes the rendering too.
    PixelImage small, large;
    // The portrait goes through a file of its own because the window is loaded by file name, just
    // as a user would load it.
    LoadPictureFile(small, kPortrait);
    small.ConvertTo24Bits();
    testing::EnlargeTwice(large, small);
    file_ = folder_.filePath("large.bmp");
    SavePictureFile(large, file_.toStdString());
    window_.form.show();
    window_.Load(file_);
    // A failed load shows only as an error box. The streamed text is evaluated only on failure, so
    // index 0 is not read from an empty list.
    ASSERT_TRUE(window_.dialogs->shown_boxes.empty()) << window_.dialogs->shown_boxes[0].text.toStdString();
  }

  TMainForm& Form() { return window_.form; }
  TrackBar* Slider(const char* name) { return window_.Find<TrackBar>(name); }
  QAction* Item(const char* name) { return window_.Find<QAction>(name); }
  QUndoStack& History() { return Form().UndoStack(); }

  // Drags the slider's handle with the mouse by dx pixels, in several moves.
  void Drag(TrackBar* slider, int dx) {
    // QSlider's own initStyleOption is protected, so the option is filled in by hand: initFrom
    // sets what any widget has, and the range and position tell the style where the handle is.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    // The press has to land on the handle itself, since a press on the groove pages the slider
    // instead of dragging it.
    const QPoint handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // sendEvent delivers at once, so the slider's value can be read right after each call. The
    // buttons argument is what is held after the event, hence NoButton for the release.
    const auto send = [slider](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, slider->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(slider, &event);
    };
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    int positions = 0;
    for (int step = 1; step <= 4; ++step) {
      const int before = slider->value();
      // Multiplying before dividing makes the last move land exactly on dx: for -90 the offsets
      // are -22, -45, -67 and -90.
      send(QEvent::MouseMove, handle + QPoint(dx * step / 4, 0), Qt::LeftButton);
      positions += slider->value() != before;
    }
    send(QEvent::MouseButtonRelease, handle + QPoint(dx, 0), Qt::NoButton);
    // Had the slider jumped only once, a history with one step per position would look the same as
    // one with a step per drag.
    EXPECT_GE(positions, 3) << "the drag passed too few positions to tell one step from many";
  }

  QTemporaryDir folder_;
  QString file_;
  testing::TestWindow window_;
};

// The lambdas in the table capture nothing, so they convert to plain function pointers and reach
// the window through the fixture they are given. changes_picture is left out except where the
// picture has to stay the same.
struct Action {
  const char* name;
  void (*act)(UndoHistoryTest&);
  bool changes_picture = true;
};

// In this order.
const Action kActions[] = {
    {"drag 美人度 to the left", [](UndoHistoryTest& t) { t.Drag(t.Slider("RovivTrackBar"), -90); }},
    {"page step of 美白度", [](UndoHistoryTest& t) { QTest::keyClick(t.Slider("GammaTrackBar"), Qt::Key_PageDown); }},
    {"uncheck the check box", [](UndoHistoryTest& t) { t.window_.Find<QCheckBox>("EyeCheckBox")->click(); }},
    {"drag the contrast", [](UndoHistoryTest& t) { t.Drag(t.Slider("BihakuTrackBar"), -60); }},
    // The pupil slider makes the eye mask while the box stays unchecked.
    {"pupil slider to its end", [](UndoHistoryTest& t) { QTest::keyClick(t.Slider("SimilerTrackBar"), Qt::Key_End); }},
    // The eye mask again, as the pupil slider made it: the same picture.
    {"check the check box", [](UndoHistoryTest& t) { t.window_.Find<QCheckBox>("EyeCheckBox")->click(); }, false},
    {"an eye placed by hand", [](UndoHistoryTest& t) { t.Form().PlaceEyeAt(QPointF(300, 420)); }},
    {"another eye", [](UndoHistoryTest& t) { t.Form().PlaceEyeAt(QPointF(700, 300)); }},
    {"drag 美肌 to the right", [](UndoHistoryTest& t) { t.Drag(t.Slider("SmoothTrackBar"), 40); }},
    {"whitening over the whole picture", [](UndoHistoryTest& t) { t.Item("SkinWhiteningMenuItem")->trigger(); }},
    {"the first eye removed", [](UndoHistoryTest& t) { t.Form().RemoveEyeAt(QPointF(300, 420)); }},
    {"no tone curves", [](UndoHistoryTest& t) { t.Item("ToneCurvesMenuItem")->trigger(); }},
    {"native scale", [](UndoHistoryTest& t) { t.Item("ScaleMenuItem")->trigger(); }},
    {"no face finding", [](UndoHistoryTest& t) { t.Item("FindEyesMenuItem")->trigger(); }},
    {"美人度 back to its start", [](UndoHistoryTest& t) { t.Slider("RovivTrackBar")->ResetToStart(); }},
    {"美人度 typed into its box",
     [](UndoHistoryTest& t) {
       // The box already shows the slider's number, so it is cleared first; otherwise the typed
       // -50 would join the old text. Return is what hands the value to the slider.
       QLineEdit* box = t.window_.Find<QLineEdit>("RovivValueBox");
       box->clear();
       QTest::keyClicks(box, "-50");
       QTest::keyClick(box, Qt::Key_Return);
     }},
};

// shown[i] and settings[i] hold the state after i actions, with the loaded picture at index 0.
// Both therefore have one entry more than kActions.
TEST_F(UndoHistoryTest, EveryActionIsOneStepUndoneAndRedoneToTheSamePicture) {
  EXPECT_EQ(History().count(), 0);
  std::vector<std::vector<std::uint8_t>> shown{Bytes(Form().ResultBitmap)};
  std::vector<WindowSettings> settings{Form().CurrentSettings()};
  for (const Action& action : kActions) {
    SCOPED_TRACE(action.name);
    action.act(*this);
    // The new state is not pushed yet, so shown.size() equals the number of actions done: after
    // the first action it is 1, and so must the history's count be.
    EXPECT_EQ(History().count(), static_cast<int>(shown.size()));
    EXPECT_EQ(Bytes(Form().ResultBitmap) != shown.back(), action.changes_picture);
    shown.push_back(Bytes(Form().ResultBitmap));
    settings.push_back(Form().CurrentSettings());
  }
  ASSERT_TRUE(window_.dialogs->shown_boxes.empty()) << window_.dialogs->shown_boxes[0].text.toStdString();

  // The test comes before the decrement, so the body runs with an unsigned step from the last
  // action's index down to 0. With 16 actions shown has 17 entries and step goes from 15 to 0;
  // shown[step] is the picture before kActions[step].
  for (std::size_t step = shown.size() - 1; step-- > 0;) {
    SCOPED_TRACE(::testing::Message() << "undone to before " << kActions[step].name);
    Item("UndoMenuItem")->trigger();
    EXPECT_TRUE(Form().CurrentSettings() == settings[step]);
    EXPECT_TRUE(Bytes(Form().ResultBitmap) == shown[step]);
  }
  EXPECT_FALSE(Item("UndoMenuItem")->isEnabled());
  // Fixed starting values, checked apart from the recorded snapshots.
  EXPECT_EQ(Slider("RovivTrackBar")->value(), 0);
  EXPECT_TRUE(window_.Find<QCheckBox>("EyeCheckBox")->isChecked());

  // Redoing kActions[step - 1] leads to shown[step], so this loop starts at 1.
  for (std::size_t step = 1; step < shown.size(); ++step) {
    SCOPED_TRACE(::testing::Message() << "redone " << kActions[step - 1].name);
    Item("RedoMenuItem")->trigger();
    EXPECT_TRUE(Form().CurrentSettings() == settings[step]);
    EXPECT_TRUE(Bytes(Form().ResultBitmap) == shown[step]);
  }
  EXPECT_FALSE(Item("RedoMenuItem")->isEnabled());
  // Undoing recorded nothing of its own.
  EXPECT_EQ(History().count(), static_cast<int>(shown.size()) - 1);
  EXPECT_TRUE(window_.dialogs->shown_boxes.empty());
}

// Undoing takes back the second page step; the next action must drop that step and add its own.
// The count is then 2, one step for each slider. It would be 3 if the undone step stayed, and 1 if
// the two page steps had been merged.
TEST_F(UndoHistoryTest, ActionAfterUndoReplacesTheStepsUndone) {
  TrackBar* roviv = Slider("RovivTrackBar");
  QTest::keyClick(roviv, Qt::Key_PageDown);
  QTest::keyClick(roviv, Qt::Key_PageDown);
  const int two_steps = roviv->value();
  Item("UndoMenuItem")->trigger();
  QTest::keyClick(Slider("GammaTrackBar"), Qt::Key_PageDown);
  EXPECT_EQ(History().count(), 2);
  EXPECT_FALSE(Item("RedoMenuItem")->isEnabled());
  Item("UndoMenuItem")->trigger();
  Item("UndoMenuItem")->trigger();
  EXPECT_EQ(roviv->value(), 0);
  // Shows that the page keys did move the slider, without which the return to 0 would prove
  // nothing.
  EXPECT_NE(two_steps, 0);
}

TEST_F(UndoHistoryTest, ShortcutsUndoAndRedoWindowWide) {
  Form().activateWindow();
  // Shortcuts are matched only in the active window, so the keys below would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  TrackBar* gamma = Slider("GammaTrackBar");
  QTest::keyClick(gamma, Qt::Key_PageDown);
  const int moved = gamma->value();
  ASSERT_NE(moved, 100);
  QTest::keyClick(&Form(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(gamma->value(), 100);
  QTest::keyClick(&Form(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(gamma->value(), moved);
  // Ctrl+Z is shown to work above, so finding the moved value again can only come from Ctrl+Y.
  QTest::keyClick(&Form(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&Form(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(gamma->value(), moved);
  // Offered on the settings' right-click menu too.
  const QList<QAction*> settings_menu = window_.Find<QWidget>("ToolWindow972Client")->actions();
  EXPECT_TRUE(settings_menu.contains(Item("UndoMenuItem")));
  EXPECT_TRUE(settings_menu.contains(Item("RedoMenuItem")));
}

TEST_F(UndoHistoryTest, LoadClearsTheHistoryAndKeepsTheSettings) {
  QTest::keyClick(Slider("RovivTrackBar"), Qt::Key_PageDown);
  Item("ToneCurvesMenuItem")->trigger();
  ASSERT_EQ(History().count(), 2);
  // A copy taken before the load, to compare with the settings after it.
  const WindowSettings before = Form().CurrentSettings();
  window_.Load(file_);
  EXPECT_EQ(History().count(), 0);
  EXPECT_FALSE(Item("UndoMenuItem")->isEnabled());
  EXPECT_EQ(Form().CurrentSettings().retouch.shade, before.retouch.shade);
  EXPECT_EQ(Form().CurrentSettings().retouch.tone_curves, false);
  // A failed load leaves the history as it was.
  QTest::keyClick(Slider("RovivTrackBar"), Qt::Key_PageDown);
  // One step has been made since the good load, so a count of 1 tells a kept history from a
  // cleared one.
  window_.Load(folder_.filePath("missing.bmp"));
  EXPECT_EQ(window_.dialogs->shown_boxes.size(), 1u);
  EXPECT_EQ(History().count(), 1);
}

}  // namespace
}  // namespace quorvel
