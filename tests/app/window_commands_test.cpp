// Commands beside the controls: shortcuts, dropping a file, the picture
// windows' menu, the sliders' position text and reset, feedback while a
// picture loads, and Qt's dialogs in Japanese.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/about_box.h"
#include "app/picture_view.h"
#include "app/track_bar.h"
#include "formats/picture_files.h"
#include "version/version.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

// SetUp only writes a 120 x 80 picture to disk. Each test shows the window and loads the picture
// itself, because some of them check the state before a load or the way the load is started.
class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    picture_file_ = folder_.filePath("portrait.bmp");
    testing::WriteTestPicture(picture_file_.toStdString(), 120, 80);
  }

  // For the tests that press shortcuts, which Qt delivers only within the active window.
  void ShowActive() {
    window_.form.show();
    window_.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_.form));
  }

  // Plays a file drag from outside: the names become file URLs, and the form gets the enter event
  // and then the drop. Both events keep only a pointer to data, which therefore has to outlive
  // both sends.
  void Drop(const QStringList& file_names) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& name : file_names) urls.append(QUrl::fromLocalFile(name));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(250, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_.form, &enter);
    // Qt offers a drop only to a widget that accepted the drag, so acceptance is checked here
    // although the drop below is sent directly.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(250, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window_.form, &drop);
  }

  void ExpectPictureLoaded(int width, int height) {
    const TMainForm& form = window_.form;
    // The casts give the three addresses one pointer type, which a braced list in a range-for
    // needs.
    for (const PixelImage* picture :
         {static_cast<const PixelImage*>(&form.ResultBitmap), static_cast<const PixelImage*>(&form.MaskBitmap),
          static_cast<const PixelImage*>(&form.OriginalBitmap)}) {
      EXPECT_EQ(picture->Width(), width);
      EXPECT_EQ(picture->Height(), height);
    }
    // Compares addresses, not pixels: each view has to show the form's own bitmap, so that a new
    // rendering needs no copying into the view.
    EXPECT_EQ(&window_.Find<PictureView>("Image")->Picture(), &form.ResultBitmap);
    EXPECT_EQ(&window_.Find<PictureView>("OriginalImage")->Picture(), &form.OriginalBitmap);
  }

  QTemporaryDir folder_;
  QString picture_file_;
  testing::TestWindow window_;
};

TEST_F(WindowCommandsTest, ShortcutsWorkWithTheButtonWindowClosed) {
  ShowActive();
  // With the window that holds the buttons hidden, the keys have to work without them.
  window_.Find<QDockWidget>("ToolWindow971")->close();

  // The fake dialog answers at once, so its answer must be in place before the key is pressed.
  window_.dialogs->open_answer = picture_file_;
  QTest::keyClick(&window_.form, Qt::Key_O, Qt::ControlModifier);
  ExpectPictureLoaded(120, 80);

  const QString saved = folder_.filePath("saved.bmp");
  window_.dialogs->save_answer = saved;
  QTest::keyClick(&window_.form, Qt::Key_S, Qt::ControlModifier);
  // The temporary folder is new for each test, so the file can only come from this save.
  EXPECT_TRUE(QFile::exists(saved));
  EXPECT_TRUE(window_.dialogs->shown_boxes.empty());

  QTest::keyClick(&window_.form, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window_.form.isVisible());
  EXPECT_TRUE(window_.form.OriginalBitmap.Empty());  // closed as by its close box
}

TEST_F(WindowCommandsTest, ZoomKeysActOnBothPictures) {
  ShowActive();
  window_.Load(picture_file_);
  PictureView* result = window_.Find<PictureView>("Image");
  PictureView* original = window_.Find<PictureView>("OriginalImage");
  // Fit is checked by its flag, since its scale depends on the window's size. Ctrl+1 then gives a
  // known scale to count from.
  QTest::keyClick(&window_.form, Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(result->Placement().fit);
  EXPECT_TRUE(original->Placement().fit);
  QTest::keyClick(&window_.form, Qt::Key_1, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(original->Scale(), 1.0);
  QTest::keyClick(&window_.form, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(original->Scale(), 1.25);
  // Each key multiplies or divides by 1.25. From 1.25 the first press gives 1 and the second 0.8,
  // which is one step below full size.
  QTest::keyClick(&window_.form, Qt::Key_Minus, Qt::ControlModifier);
  QTest::keyClick(&window_.form, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(original->Scale(), 1 / 1.25);
  EXPECT_EQ(result->geometry(), original->geometry());
}

TEST_F(WindowCommandsTest, DropLoadsTheFirstFileAsTheOpenDialogWould) {
  window_.form.show();
  const QString missing = folder_.filePath("missing.bmp");
  // The first name alone decides: the second file could be loaded, yet the form must stay empty
  // and report the missing one.
  Drop({missing, picture_file_});
  ASSERT_EQ(window_.dialogs->shown_boxes.size(), 1u);
  EXPECT_EQ(window_.dialogs->shown_boxes[0].text, "ファイル " + missing + " は開けません.");
  EXPECT_TRUE(window_.form.OriginalBitmap.Empty());

  Drop({picture_file_, missing});
  // The list of boxes is never cleared, so a count still at 1 means that this drop raised no
  // error.
  EXPECT_EQ(window_.dialogs->shown_boxes.size(), 1u);
  ExpectPictureLoaded(120, 80);
  // Read straight from the file, past the window, as the measure for the untouched original.
  PixelImage expected;
  LoadPictureFile(expected, picture_file_.toStdString());
  EXPECT_TRUE(testing::SamePicture(window_.form.OriginalBitmap, expected));
}

TEST_F(WindowCommandsTest, LoadSaysSoInTheStatusBarWhileItRunsThenTheUsualText) {
  window_.form.show();
  // Qt paints nothing in a window that is not exposed, and the filter below counts on paints.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_.form));
  QLabel* status = window_.Find<QLabel>("StatusText");
  const QString usual = status->text();
  // What the status text showed each time it was painted.
  struct PaintedTexts : QObject {
    // The load has finished by the time Load returns and its text is already replaced, so the text
    // is caught at each paint in between. Reading the label afterwards would miss it.
    QStringList texts;
    // The cast holds because the filter is installed on this label alone. Returning false lets the
    // label go on to paint itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) texts.append(static_cast<QLabel*>(watched)->text());
      return false;
    }
  } painted;
  status->installEventFilter(&painted);
  window_.Load(picture_file_);
  status->removeEventFilter(&painted);
  EXPECT_TRUE(painted.texts.contains(QString::fromUtf8("読み込み中…")));
  // Then the word on the eyes: this test picture has no face.
  const QString no_face = QString::fromUtf8("顔が見つかりません。暗い点を瞳として美人化します");
  EXPECT_EQ(status->text(), no_face);
  // A null override cursor means that each one set during the load was restored.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Without the finding: the dark-spot mask, and why.
  window_.Find<QAction>("FindEyesMenuItem")->trigger();
  EXPECT_EQ(status->text(), QString::fromUtf8("顔を探していません。暗い点を瞳として美人化します"));
  EXPECT_NE(status->text(), usual);

  // A failed save says so, after a save that worked.
  window_.dialogs->save_answer = folder_.filePath("out.bmp");
  window_.Find<QAbstractButton>("SaveButton")->click();
  EXPECT_EQ(status->text(), QString::fromUtf8("保存しました: out.bmp"));
  window_.dialogs->save_answer = folder_.filePath("no-such-folder/out.bmp");  // fails
  window_.Find<QAbstractButton>("SaveButton")->click();
  // Counts the whole test, so it also shows that the load and the first save raised no box.
  EXPECT_EQ(window_.dialogs->shown_boxes.size(), 1u);
  EXPECT_EQ(status->text(), QString::fromUtf8("保存できませんでした: out.bmp"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowCommandsTest, PictureMenuZoomsAndBringsBackHiddenToolWindows) {
  window_.form.show();
  QMenu menu;
  // Filled with no picture loaded. The texts are compared as one ordered list, so moving an entry
  // fails as well as renaming one. An entry without a shortcut ends in the joining space.
  window_.form.FillPictureMenu(menu);
  QStringList texts;
  for (const QAction* action : menu.actions())
    if (!action->isSeparator()) texts.append(action->text() + " " + action->shortcut().toString());
  EXPECT_EQ(texts, QStringList({"元に戻す Ctrl+Z", "やり直す Ctrl+Shift+Z", "全体表示 Ctrl+0", "等倍表示 Ctrl+1",
                                "拡大 Ctrl++", "縮小 Ctrl+-", "写真の大きさに合わせる ", "顔から目を探す ",
                                "トーンカーブを使わない ", "美白は肌だけ ", "マスクを表示 ", "ここを目にする ",
                                "この目を外す ", "コマンドをコピー ", "上下に並べる ", "保存の画質… ",
                                "位置情報を残さない ", "すべてのツールウィンドウを表示 ", "バージョン情報 "}));

  QDockWidget* buttons = window_.Find<QDockWidget>("ToolWindow971");
  QDockWidget* settings = window_.Find<QDockWidget>("ToolWindow972");
  // One window is closed while docked and the other while floating, so the command has to show
  // both and dock the second again.
  buttons->close();
  settings->setFloating(true);
  settings->close();
  for (QAction* action : menu.actions())
    if (action->text() == QString::fromUtf8("すべてのツールウィンドウを表示")) action->trigger();
  for (QDockWidget* tool_window : {buttons, settings}) {
    EXPECT_TRUE(tool_window->isVisible());
    EXPECT_FALSE(tool_window->isFloating());
  }
  EXPECT_EQ(settings->widget()->size(), QSize(468, 257));
}

TEST_F(WindowCommandsTest, VersionBoxIsOfferedOnSettingsAndNamesVersionLicenceAndLibraries) {
  QAction* item = window_.Find<QAction>("AboutMenuItem");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QString::fromUtf8("バージョン情報"));
  EXPECT_TRUE(window_.Find<QWidget>("ToolWindow972Client")->actions().contains(item));

  // The text is read directly, without opening the box. Library names are checked with their major
  // version only, so a minor update does not fail the test.
  const QString text = AboutText();
  EXPECT_TRUE(text.contains(QString::fromStdString(VersionText()))) << text.toStdString();
  for (const char* expected :
       {"GPL-3.0-or-later", "Qt 6.", "libpng 1.", "libtiff 4.", "libwebp 1.", "libheif 1.", "OpenCV 4."})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " in " << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("libjpeg"))) << text.toStdString();
}

TEST_F(WindowCommandsTest, SlidersNameTheirPositionAndGoBackToTheirStart) {
  window_.form.show();
  window_.Load(picture_file_);
  PixelImage at_start;
  // Needs to be a copy, since ResultBitmap is rendered anew as the sliders move.
  at_start.CopyFrom(window_.form.ResultBitmap);

  TrackBar* roviv = window_.Find<TrackBar>("RovivTrackBar");
  roviv->setValue(-120);
  EXPECT_EQ(roviv->PositionText(), "美人度 -120 (--shade -120)");
  EXPECT_EQ(roviv->toolTip(), "美人度");  // at rest, as ever
  EXPECT_EQ(window_.Find<TrackBar>("BihakuTrackBar")->PositionText(), "コントラスト 100 (--contrast 100)");
  // setValue alone has already changed the picture here, so finding the first one again below
  // shows a real rendering for 0.
  ASSERT_FALSE(testing::SamePicture(window_.form.ResultBitmap, at_start));

  // Right-click, 初期値に戻す: back at 0, and the picture rendered for it.
  QTimer::singleShot(0, [] {
    // The menu runs its own event loop inside the right-click event. The timer is set before that
    // event is sent, so this runs while the menu is open.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "初期値に戻す");
    // trigger() does not close the menu. Without close() its loop would go on and the sendEvent
    // below would not return.
    menu->actions()[0]->trigger();
    menu->close();
  });
  QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(10, 10), roviv->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(roviv, &right_click);
  EXPECT_EQ(roviv->value(), 0);
  EXPECT_TRUE(testing::SamePicture(window_.form.ResultBitmap, at_start));
}

}  // namespace
}  // namespace quorvel
