// The window as built: every control where it belongs, with its settings.

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFontInfo>
#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "window_test_support.h"

namespace quorvel {
namespace {

// Climbs the parent chain from the widget itself and gives the object name of the nearest dock
// widget, so a control nested deeper than the dock's client still finds its tool window. A null
// widget, or one outside every dock, gives an empty string.
QString ToolWindowOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (qobject_cast<const QDockWidget*>(w)) return w->objectName();
  return {};
}

// One expected control. The geometry is relative to the control's parent, as QWidget::geometry()
// gives it, and the caption is compared for buttons, check boxes and labels alone: an empty
// caption on a track bar or picture view is a filler that nothing reads.
struct ControlRow {
  const char* name;
  const char* kind;  // class name
  const char* tool_window;
  QRect geometry;
  const char* caption;  // button, check box or label text
  const char* tooltip;
  int font_pixels;  // 0: the window's font
};

// kind is compared with the class name from the meta object, so classes of the program carry their
// namespace here. The ▲ labels stand under the bars near the start values of kSliders: StaticText3
// is centred at 204 + 20 / 2 = 214, and RovivTrackBar, which starts halfway through its range, has
// its middle at 72 + 281 / 2 = 212.
const ControlRow kControls[] = {
    {"LoadButton", "QToolButton", "ToolWindow971", {8, 0, 113, 32}, "画像読み込み", "", 16},
    {"SaveButton", "QToolButton", "ToolWindow971", {128, 0, 113, 32}, "画像保存", "", 16},
    {"EyeCheckBox", "QCheckBox", "ToolWindow971", {264, 8, 193, 17}, "目の周りだけ美人化する", "", 16},
    {"RovivTrackBar", "quorvel::TrackBar", "ToolWindow972", {72, 3, 281, 32}, "", "美人度", 0},
    {"GammaTrackBar", "quorvel::TrackBar", "ToolWindow972", {72, 51, 281, 33}, "", "美白度", 0},
    {"BihakuTrackBar", "quorvel::TrackBar", "ToolWindow972", {72, 99, 281, 33}, "", "コントラスト", 0},
    {"SimilerTrackBar",
     "quorvel::TrackBar",
     "ToolWindow972",
     {88, 151, 281, 45},
     "",
     "見つけた目のまわりの範囲の大きさ（左ほど小さく）。顔が見つからないときは、瞳とみなす暗さ",
     0},
    {"StaticText1", "QLabel", "ToolWindow972", {8, 8, 52, 20}, "美人化", "", 16},
    {"StaticText2", "QLabel", "ToolWindow972", {360, 8, 76, 20}, "ブサイク化", "", 16},
    {"StaticText3", "QLabel", "ToolWindow972", {204, 32, 20, 20}, "▲", "", 16},
    {"StaticText4", "QLabel", "ToolWindow972", {8, 56, 52, 20}, "美白化", "", 16},
    {"StaticText5", "QLabel", "ToolWindow972", {360, 54, 52, 20}, "普通肌", "", 16},
    {"StaticText6", "QLabel", "ToolWindow972", {338, 76, 20, 20}, "▲", "", 16},
    {"StaticText13", "QLabel", "ToolWindow972", {8, 104, 51, 20}, "派手に", "", 16},
    {"StaticText8", "QLabel", "ToolWindow972", {360, 102, 51, 20}, "地味に", "", 16},
    {"StaticText11", "QLabel", "ToolWindow972", {336, 128, 20, 20}, "▲", "", 16},
    {"StaticText9", "QLabel", "ToolWindow972", {8, 160, 78, 20}, "瞳検出(小)", "", 16},
    {"StaticText10", "QLabel", "ToolWindow972", {384, 158, 78, 20}, "瞳検出(大)", "", 16},
    {"StaticText12", "QLabel", "ToolWindow972", {176, 176, 20, 20}, "▲", "", 16},
    // The fifth control, a row below the others.
    {"SmoothTrackBar",
     "quorvel::TrackBar",
     "ToolWindow972",
     {72, 211, 281, 33},
     "",
     "見つけた顔の肌のしみやむらをならします（右ほど強く。毛穴のきめは残します）。0 でしない",
     0},
    {"StaticText14", "QLabel", "ToolWindow972", {8, 216, 52, 20}, "美肌", "", 16},
    {"StaticText15", "QLabel", "ToolWindow972", {360, 214, 76, 20}, "なめらか", "", 16},
    {"Image", "quorvel::PictureView", "ToolWindow973", {0, 0, 180, 180}, "", "", 0},
    {"OriginalImage", "quorvel::PictureView", "ToolWindow974", {0, 0, 180, 180}, "", "", 0},
};

TEST(MainFormLayout, EveryControlByNameKindPlaceCaptionTooltipAndFont) {
  testing::TestWindow window;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    const QWidget* control = window.Find<QWidget>(row.name);
    ASSERT_NE(control, nullptr);
    // The lookup as a plain QWidget accepts a control of another class; the exact class name
    // catches, for instance, a bare QSlider in place of the TrackBar.
    EXPECT_STREQ(control->metaObject()->className(), row.kind);
    EXPECT_EQ(ToolWindowOf(control), row.tool_window);
    EXPECT_EQ(control->geometry(), row.geometry);
    EXPECT_EQ(control->toolTip(), QString::fromUtf8(row.tooltip));
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(row.caption));
    }
    if (auto* label = qobject_cast<const QLabel*>(control)) {
      EXPECT_EQ(label->text(), QString::fromUtf8(row.caption));
    }
    // 12 agrees with the pixel size that WindowCaptionFontAndOuterSize expects of the window
    // itself, so a row with 0 checks that the control has the window's size.
    const int font_pixels = row.font_pixels != 0 ? row.font_pixels : 12;
    EXPECT_EQ(control->font().family(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(control->font().pixelSize(), font_pixels);
  }
}

struct SliderRow {
  const char* name;
  int minimum, maximum, start, tick_interval;
};

const SliderRow kSliders[] = {
    {"RovivTrackBar", -300, 300, 0, 20},
    {"GammaTrackBar", 20, 100, 100, 10},
    {"BihakuTrackBar", -50, 100, 100, 10},
    {"SimilerTrackBar", 0, 255, 80, 10},
};

TEST(MainFormLayout, SlidersHaveRangeStartAndTicksBelow) {
  testing::TestWindow window;
  for (const SliderRow& row : kSliders) {
    SCOPED_TRACE(row.name);
    const QSlider* slider = window.Find<QSlider>(row.name);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), row.minimum);
    EXPECT_EQ(slider->maximum(), row.maximum);
    EXPECT_EQ(slider->value(), row.start);
    EXPECT_EQ(slider->tickInterval(), row.tick_interval);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
  }
}

TEST(MainFormLayout, CheckBoxStartsCheckedAndLabelFocusesItsSlider) {
  testing::TestWindow window;
  EXPECT_TRUE(window.Find<QCheckBox>("EyeCheckBox")->isChecked());
  EXPECT_EQ(window.Find<QLabel>("StaticText13")->buddy(), window.Find<QWidget>("BihakuTrackBar"));
}

TEST(MainFormLayout, WindowCaptionFontAndOuterSize) {
  testing::TestWindow window;
  // The window has to be shown first: Qt knows the frame around it only then, and the outer size
  // below counts the frame.
  window.form.show();
  EXPECT_EQ(window.form.objectName(), "MainForm");
  EXPECT_EQ(window.form.windowTitle(), "Quorvel");
  // 48 pixels taller than 500 x 560 for the settings window's fifth row (美肌), so
  // the picture windows keep their size.
  EXPECT_EQ(window.form.frameGeometry().size(), QSize(500, 608));
  EXPECT_EQ(window.form.font().family(), "ＭＳ Ｐゴシック");
  EXPECT_EQ(window.form.font().pixelSize(), 12);
  // The Japanese texts need a real font behind the family the window names.
  EXPECT_EQ(QFontInfo(window.form.font()).family(), "IPAPGothic");
}

TEST(MainFormLayout, StatusBarHasOneFullWidthTextAndSizeGrip) {
  testing::TestWindow window;
  window.form.show();
  const QStatusBar* status_bar = window.Find<QStatusBar>("StatusBar1");
  ASSERT_NE(status_bar, nullptr);
  EXPECT_EQ(window.form.statusBar(), status_bar);
  EXPECT_TRUE(status_bar->isSizeGripEnabled());
  // Until a picture is loaded, its size and the zoom are not shown beside it.
  QList<QLabel*> texts;
  // isVisible() is true only when the whole parent chain is shown, hence the show() above. Hidden
  // labels may sit in the bar; they do not count.
  for (QLabel* text : status_bar->findChildren<QLabel*>())
    if (text->isVisible()) texts.append(text);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0]->text(), "画像を読み込んで、スライダーで美人化の具合を調整してください");
  EXPECT_FALSE(texts[0]->text().isEmpty());
  EXPECT_FALSE(texts[0]->text().contains(u'\n'));
  EXPECT_GT(texts[0]->width(), status_bar->width() * 3 / 4);
}

struct ToolWindowRow {
  const char* name;
  const char* caption;
  // Size of the widget inside the dock, not of the dock itself, which also holds the grip.
  QSize client;
};

// The rows are 468 wide inside. The two picture windows share one row, 227 + 227 = 454, and the
// remaining 14 pixels go to what lies between their client areas; either of them alone in the row
// gets the full 468, as the stacking test expects.
const ToolWindowRow kToolWindows[] = {
    {"ToolWindow971", "ボタン", {468, 32}},
    {"ToolWindow972", "設定", {468, 257}},
    {"ToolWindow973", "美人画像", {227, 236}},
    {"ToolWindow974", "元の画像", {227, 236}},
};

TEST(MainFormLayout, ToolWindowsInThreeRowsOfTheTopDock) {
  testing::TestWindow window;
  window.form.show();
  for (const ToolWindowRow& row : kToolWindows) {
    SCOPED_TRACE(row.name);
    const QDockWidget* tool_window = window.Find<QDockWidget>(row.name);
    ASSERT_NE(tool_window, nullptr);
    EXPECT_EQ(tool_window->windowTitle(), QString::fromUtf8(row.caption));
    EXPECT_EQ(window.form.dockWidgetArea(const_cast<QDockWidget*>(tool_window)), Qt::TopDockWidgetArea);
    EXPECT_FALSE(tool_window->isFloating());
    EXPECT_EQ(tool_window->widget()->size(), row.client);
  }
  const auto top = [&](const char* name) { return window.Find<QDockWidget>(name)->geometry().top(); };
  const auto left = [&](const char* name) { return window.Find<QDockWidget>(name)->geometry().left(); };
  EXPECT_LT(top("ToolWindow971"), top("ToolWindow972"));
  EXPECT_LT(top("ToolWindow972"), top("ToolWindow973"));
  EXPECT_EQ(top("ToolWindow973"), top("ToolWindow974"));
  EXPECT_LT(left("ToolWindow973"), left("ToolWindow974"));
  // Each row is as high as its client area: no title bar above it.
  EXPECT_EQ(window.Find<QDockWidget>("ToolWindow971")->height(), 32);
  // The separator between two rows is measured, not assumed: 32 is the height of the first row.
  // With a gap of 4, the third row must then start 257 + 4 = 261 pixels below the second; a title
  // bar over the settings would make that distance larger.
  const int gap = top("ToolWindow972") - top("ToolWindow971") - 32;
  EXPECT_EQ(top("ToolWindow973") - top("ToolWindow972"), 257 + gap);
  EXPECT_EQ(window.Find<QDockWidget>("ToolWindow973")->height(), 236);
  EXPECT_LE(gap, 8);
}

// Takes the settings window from docked to floating, back to docked and to floating again, then
// closes it. The order matters: the grip is the title bar widget only while docked, and the size
// check after docking needs the odd size given while floating.
TEST(MainFormLayout, FloatingToolWindowResizesAndItsCloseHidesItForGood) {
  testing::TestWindow window;
  window.form.show();
  QDockWidget* settings = window.Find<QDockWidget>("ToolWindow972");
  // Rows of single tool windows: no tabs, no nesting.
  EXPECT_FALSE(window.form.dockOptions() & (QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks));
  // The docked grip keeps double-clicks: only a drag floats a tool window.
  QTest::mouseDClick(settings->titleBarWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 20));
  // Qt floats a dock on a double-click that its title bar widget leaves unhandled, so a dock that
  // stays put shows that the grip took the event.
  EXPECT_FALSE(settings->isFloating());

  settings->setFloating(true);
  EXPECT_EQ(settings->titleBarWidget(), nullptr);  // Qt's own, with caption and close button
  settings->resize(200, 100);
  EXPECT_LT(settings->widget()->width(), 468);
  EXPECT_LT(settings->widget()->height(), 257);
  EXPECT_TRUE(settings->features() & QDockWidget::DockWidgetClosable);

  settings->setFloating(false);
  // Docking drops the 200 x 100 given while floating and brings back the docked client size.
  EXPECT_EQ(settings->widget()->size(), QSize(468, 257));

  settings->setFloating(true);
  // Closing hides the dock and keeps the object, so the pointer may still be used.
  // ShowAllToolWindows(), called in the stacking test, is what shows a closed tool window again.
  settings->close();
  EXPECT_FALSE(settings->isVisible());
  // No menu of tool windows to bring it back.
  EXPECT_EQ(window.form.createPopupMenu(), nullptr);
}

TEST(MainFormLayout, EnlargedWindowGivesTheRoomToThePictureWindows) {
  testing::TestWindow window;
  window.form.show();
  const auto geometry = [&](const char* name) { return window.Find<QDockWidget>(name)->geometry(); };
  const auto client = [&](const char* name) { return window.Find<QDockWidget>(name)->widget()->size(); };
  const QRect buttons = geometry("ToolWindow971");
  const QRect settings = geometry("ToolWindow972");
  const int band = window.Find<QWidget>("Background")->height();

  // size() and resize() both leave the frame out, so start can be handed back to resize() further
  // down; the 500 x 608 of the frame geometry could not.
  const QSize start = window.form.size();  // 500 x 608 with the frame

  window.form.resize(start + QSize(400, 240));
  // The layout settles through posted events; sizes read before they run could be the old ones.
  QApplication::processEvents();
  // 400 more in width shared by the two, 240 more in height for each.
  EXPECT_EQ(client("ToolWindow973"), QSize(227 + 200, 236 + 240));
  EXPECT_EQ(client("ToolWindow974"), QSize(227 + 200, 236 + 240));
  EXPECT_EQ(geometry("ToolWindow973").top(), geometry("ToolWindow974").top());
  EXPECT_LT(geometry("ToolWindow973").right(), geometry("ToolWindow974").left());
  // The rows above as they were, and the band below the dock too.
  EXPECT_EQ(geometry("ToolWindow971"), buttons);
  // The whole rectangle is compared, so the settings must not widen either, though the window is
  // now 400 pixels wider.
  EXPECT_EQ(geometry("ToolWindow972"), settings);
  EXPECT_EQ(window.Find<QWidget>("Background")->height(), band);

  // Back to the starting size: the layout as it started.
  window.form.resize(start);
  QApplication::processEvents();
  EXPECT_EQ(client("ToolWindow973"), QSize(227, 236));
  EXPECT_EQ(client("ToolWindow974"), QSize(227, 236));
  EXPECT_EQ(geometry("ToolWindow972"), settings);
  EXPECT_EQ(window.Find<QWidget>("Background")->height(), band);
}

// Side by side (the start), one above the other, and one alone: the picture
// windows share the room below the settings, and one floating or closed
// leaves its room to the other until it comes back.
TEST(MainFormLayout, PictureWindowsStackAndTakeTheRoomTheOtherLeaves) {
  testing::TestWindow window;
  window.form.show();
  QDockWidget* result = window.Find<QDockWidget>("ToolWindow973");
  QDockWidget* original = window.Find<QDockWidget>("ToolWindow974");
  const auto client = [](QDockWidget* tool_window) { return tool_window->widget()->size(); };
  const QSize outer = window.form.frameGeometry().size();
  const QRect settings = window.Find<QDockWidget>("ToolWindow972")->geometry();
  QAction* stack = window.Find<QAction>("StackMenuItem");
  // Each trigger of the action flips the arrangement, so the steps below hold only when it starts
  // unchecked, that is, side by side.
  ASSERT_FALSE(stack->isChecked());

  // Stacked, each has the whole width and half the row's height, less the
  // separator between them.
  const auto expect_stacked = [&](int row_height) {
    const QRect r = result->geometry(), o = original->geometry();
    EXPECT_EQ(r.left(), o.left());
    EXPECT_LT(r.bottom(), o.top());
    EXPECT_LE(client(original).height(), client(result).height());
    EXPECT_GE(client(original).height() + 1, client(result).height());
    // QRect::bottom() is top + height - 1, hence the - 1 in the gap. With a row of 236 and a
    // separator of 4, each client is 116 high: the upper one from 0 ends at 115, the lower one
    // starts at 120, the gap is 120 - 115 - 1 = 4 and used is 116 + 4 + 116 = 236.
    const int used = client(result).height() + (o.top() - r.bottom() - 1) + client(original).height();
    EXPECT_LE(used, row_height);
    EXPECT_GE(used, row_height - 4);
  };

  // One user action and the client sizes it must lead to. The steps run in order on one window,
  // each from the state the one before left behind.
  struct Step {
    const char* what;
    std::function<void()> act;
    QSize result, original;  // client sizes; empty: not docked, or both stacked
  };
  // Closing the result while stacked gives the original the whole row, 468 x 236, and showing all
  // tool windows again must restore the stack rather than the side-by-side row: both sizes are
  // empty there, which the loop reads as stacked.
  const Step steps[] = {
      {"start", [] {}, {227, 236}, {227, 236}},
      {"original floats", [&] { original->setFloating(true); }, {468, 236}, {}},
      {"original docks again", [&] { original->setFloating(false); }, {227, 236}, {227, 236}},
      {"stacked", [&] { stack->trigger(); }, {}, {}},
      {"result closed", [&] { result->close(); }, {}, {468, 236}},
      {"result back", [&] { window.form.ShowAllToolWindows(); }, {}, {}},
      {"side by side again", [&] { stack->trigger(); }, {227, 236}, {227, 236}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    QApplication::processEvents();
    // A default QSize is -1 x -1 and counts as empty, so an empty size skips the check of that
    // window.
    if (!step.result.isEmpty()) {
      EXPECT_EQ(client(result), step.result);
    }
    if (!step.original.isEmpty()) {
      EXPECT_EQ(client(original), step.original);
    }
    if (step.result.isEmpty() && step.original.isEmpty()) {
      EXPECT_EQ(client(result).width(), 468);
      EXPECT_EQ(client(original).width(), 468);
      expect_stacked(236);
      EXPECT_LE(original->geometry().bottom(), window.Find<QWidget>("StatusBar1")->geometry().top());
    } else if (!step.result.isEmpty() && !step.original.isEmpty()) {
      EXPECT_EQ(result->geometry().top(), original->geometry().top());
      EXPECT_LT(result->geometry().right(), original->geometry().left());
    }
    // The window and the rows above keep their size.
    EXPECT_EQ(window.form.frameGeometry().size(), outer);
    EXPECT_EQ(window.Find<QDockWidget>("ToolWindow972")->geometry(), settings);
  }

  // Enlarged, the stacked windows share the height and each has the width.
  stack->trigger();
  window.form.resize(window.form.size() + QSize(300, 200));
  QApplication::processEvents();
  EXPECT_EQ(client(result).width(), 468 + 300);
  EXPECT_EQ(client(original).width(), 468 + 300);
  expect_stacked(236 + 200);
}

}  // namespace
}  // namespace quorvel
