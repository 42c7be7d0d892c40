#include "app/error_box.h"

#include <stdexcept>

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "platform/platform_error.h"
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

TEST(ErrorBoxText, AddsFullStopOnlyAfterCharactersSortingAboveIt) {
  for (const TextCase& row : kTextCases)
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(row.message)), QString::fromUtf8(row.shown)) << row.message;
}

TEST(ErrorBox, IsCriticalWithApplicationTitleAndOkButton) {
  QMessageBox box;
  FillErrorBox(box, "ストリームからの読み込みエラー");
  EXPECT_EQ(box.icon(), QMessageBox::Critical);
  EXPECT_EQ(box.windowTitle(), "Quorvel");
  EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(box.text(), "ストリームからの読み込みエラー.");
}

TEST(ErrorBox, ShowsPlatformErrorTextAndNothingForOtherKinds) {
  testing::TestWindow window;
  window.dialogs->on_ask = [] { throw PlatformError("ビットマップイメージが不正です"); };
  window.Find<QAbstractButton>("LoadButton")->click();
  window.dialogs->on_ask = [] { throw std::runtime_error("not shown"); };
  window.Find<QAbstractButton>("SaveButton")->click();

  ASSERT_EQ(window.dialogs->shown_boxes.size(), 2u);
  EXPECT_EQ(window.dialogs->shown_boxes[0].text, "ビットマップイメージが不正です.");
  EXPECT_EQ(window.dialogs->shown_boxes[1].text, "");
  for (const auto& box : window.dialogs->shown_boxes) {
    EXPECT_EQ(box.title, "Quorvel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
  }
}

}  // namespace
}  // namespace quorvel
