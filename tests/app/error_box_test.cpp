/*
 * Checks error boxes from the text rule up to the box on screen. The first tests call ErrorBoxText
 * and FillErrorBox directly; the next ones make loading, saving or the file question fail in a
 * TestWindow and read the resulting boxes from shown_boxes, in the order the errors happened. The
 * last test opens a real box through StandardDialogs and measures where it appears.
 */
#include "app/error_box.h"

#include <new>
#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <QTest>

#include "app/main_form_dialogs.h"
#include "core/platform_error.h"
#include "window_test_support.h"

namespace quorvel {
namespace {

struct TextCase {
  const char* message;
  const char* shown;
};

// A "." follows unless the message is empty or its last character sorts at
// or before "." (U+002E).
const TextCase kTextCases[] = {
    {"", ""},
    {"ファイル a.bmp は開けません", "ファイル a.bmp は開けません."},
    {"ends with a dot.", "ends with a dot."},
    {"ends with a hyphen -", "ends with a hyphen -"},  // U+002D
    {"ends with a slash /", "ends with a slash /."},   // U+002F, just after "."
    {"ends with a digit 0", "ends with a digit 0."},
    {"ends with a line break\n", "ends with a line break\n"},
    {"ends with a space ", "ends with a space "},
    {"システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。",
     "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。."},
};

// The Japanese full stop (U+3002) sorts above ".", so the last row gains a second stop, while a
// line break (U+000A) and a space (U+0020) sort below it and add nothing.
TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersSortingAboveIt) {
  for (const TextCase& row : kTextCases)
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(row.message)), QString::fromUtf8(row.shown)) << row.message;
}

TEST(ErrorBox, IsCriticalWithApplicationTitleAndOkButton) {
  QMessageBox box;
  // Without a file and a reason, only the message is filled in, and it gets its "." by the same
  // rule as ErrorBoxText.
  FillErrorBox(box, "ストリームからの読み込みエラー");
  EXPECT_EQ(box.icon(), QMessageBox::Critical);
  EXPECT_EQ(box.windowTitle(), "Quorvel");
  EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box.text(), "ストリームからの読み込みエラー.");
}

TEST(ErrorBox, ShowsPlatformErrorTextOutOfMemoryAndNothingForOtherKinds) {
  testing::TestWindow window;
  // on_ask runs when the button's handler asks for a file, so the exception starts inside the
  // click and has to be turned into a box before click() returns.
  window.dialogs->on_ask = [] { throw PlatformError(ErrorKind::kInvalidBitmap); };
  window.Find<QAbstractButton>("LoadButton")->click();
  // An exception of another kind still opens a box, but with an empty text: what() is left out,
  // and an empty message gets no ".".
  window.dialogs->on_ask = [] { throw std::runtime_error("not shown"); };
  window.Find<QAbstractButton>("SaveButton")->click();
  // Memory running out during a handler is the system's out-of-memory error.
  window.dialogs->on_ask = [] { throw std::bad_alloc(); };
  window.Find<QAbstractButton>("LoadButton")->click();

  // Stops the test on a wrong count, because the boxes are indexed below.
  ASSERT_EQ(window.dialogs->shown_boxes.size(), 3u);
  EXPECT_EQ(window.dialogs->shown_boxes[0].text, "ビットマップイメージが不正です.");
  EXPECT_EQ(window.dialogs->shown_boxes[1].text, "");
  EXPECT_EQ(window.dialogs->shown_boxes[2].text, QString::fromStdString(ErrorText(ErrorKind::kOutOfMemory) + "."));
  for (const auto& box : window.dialogs->shown_boxes) {
    EXPECT_EQ(box.title, "Quorvel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
  }
}

TEST(ErrorBox, FileErrorsNameTheFileAndTheReasonBelowTheMessage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // A JPEG's start and then no JPEG: the decoder's reason comes with it.
  const QString broken = folder.filePath("photo.jpg");
  // The file is closed before the load so that its bytes are on disk when the decoder reads them.
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\xFF\xD8\xFF\xE0 this is text, not a photo");
  file.close();
  const QString missing = folder.filePath("missing.png");

  testing::TestWindow window;
  window.Load(broken);
  window.Load(missing);
  // The folder does not exist, so the save fails when the file is to be written, after the
  // question was answered normally.
  window.dialogs->save_answer = folder.filePath("no such folder/out.jpg");
  window.Find<QAbstractButton>("SaveButton")->click();
  // Not tied to a file: the plain box.
  window.dialogs->on_ask = [] { throw PlatformError(ErrorKind::kStreamReadError); };
  window.Find<QAbstractButton>("LoadButton")->click();

  const auto& boxes = window.dialogs->shown_boxes;
  // One box for each failure, in order: broken file, missing file, failed save, error without a
  // file.
  ASSERT_EQ(boxes.size(), 4u);
  // The specified text as ever, the file and the reason below it.
  EXPECT_EQ(boxes[0].text, "ビットマップイメージが不正です.");
  // The wording of the reason is left open; only the lines before it and the word "JPEG" are
  // required. The search is case-sensitive, so "photo.jpg" does not satisfy it.
  EXPECT_TRUE(boxes[0].informative_text.startsWith("ファイル: " + broken + "\n理由: "))
      << boxes[0].informative_text.toStdString();
  EXPECT_TRUE(boxes[0].informative_text.contains("JPEG")) << boxes[0].informative_text.toStdString();
  EXPECT_EQ(boxes[1].text, "ファイル " + missing + " は開けません.");
  EXPECT_EQ(boxes[1].informative_text, "ファイル: " + missing + "\n理由: そのファイルまたはフォルダーはありません");
  EXPECT_TRUE(boxes[2].informative_text.startsWith("ファイル: " + folder.filePath("no such folder/out.jpg")));
  EXPECT_EQ(boxes[3].text, "ストリームからの読み込みエラー.");
  EXPECT_EQ(boxes[3].informative_text, "");
  for (const auto& box : boxes) EXPECT_EQ(box.parent, &window.form);
}

TEST(ErrorBox, ANameWithALineBreakIsQuotedAndStaysOnItsLine) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Unquoted, the part after the line break would read as an error message of its own about
  // another file.
  const QString missing = folder.filePath("evil\nファイル fake.png は開けません.png");
  testing::TestWindow window;
  window.Load(missing);
  const auto& boxes = window.dialogs->shown_boxes;
  ASSERT_EQ(boxes.size(), 1u);
  // The doubled backslash stands for a visible backslash and an "n", so the name takes one line.
  // The only real line break in the informative text is then the one before the reason.
  const QString quoted = "$'" + folder.path() + "/evil\\nファイル fake.png は開けません.png'";
  EXPECT_EQ(boxes[0].text, "ファイル " + quoted + " は開けません.");
  EXPECT_EQ(boxes[0].informative_text, "ファイル: " + quoted + "\n理由: そのファイルまたはフォルダーはありません");
}

TEST(ErrorBox, OpensCentredOnTheWindow) {
  testing::TestWindow window;
  window.form.move(300, 200);
  window.form.show();
  // The frame's position is dependable only once the window is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.form));
  QMessageBox box(&window.form);
  FillErrorBox(box, "ファイル x は開けません", "x", "");
  QPoint centre;
  // Queued before ShowError, this runs when the event loop turns with the box open. It reads the
  // position while the box is still shown, then closes it so that the test can go on.
  QTimer::singleShot(0, [&] {
    centre = box.frameGeometry().center();
    box.accept();
  });
  StandardDialogs().ShowError(box);
  // manhattanLength adds the horizontal and vertical distances: 2 and 2 pixels off passes, 3 and 2
  // fails.
  EXPECT_LE((centre - window.form.frameGeometry().center()).manhattanLength(), 4) << centre.x() << "," << centre.y();
}

}  // namespace
}  // namespace quorvel
