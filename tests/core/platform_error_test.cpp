// The closed set of error kinds: each kind's text, exactly as the user reads
// it, and errors that keep their kind when they name a file or gain a reason.

#include <gtest/gtest.h>

#include <string>

#include "core/interface_text.h"
#include "core/platform_error.h"

namespace quorvel {
namespace {

TEST(PlatformError, EveryKindCarriesItsOwnText) {
  struct Case {
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {ErrorKind::kStreamReadError, "ストリームからの読み込みエラー"},
      {ErrorKind::kStreamWriteError, "ストリームへの書き込みエラー"},
      {ErrorKind::kInvalidBitmap, "ビットマップイメージが不正です"},
      {ErrorKind::kOutOfMemory, "システムエラー。コード：8.\nこのコマンドを実行するのに十分な記憶域がありません。"},
      {ErrorKind::kScanLineOutOfRange, "スキャンライン のインデックスが範囲を越えました"},
  };
  for (const Case& c : cases) {
    const PlatformError error(c.kind, "why");
    EXPECT_EQ(error.Kind(), c.kind) << c.text;
    EXPECT_EQ(error.what(), c.text);
    EXPECT_EQ(ErrorText(c.kind), c.text);
    EXPECT_EQ(error.Detail(), "why");
  }
}

TEST(PlatformError, FileKindsNameTheFile) {
  const PlatformError open = PlatformError::AboutFile(ErrorKind::kCannotOpenFile, "写真 %2.bmp");
  EXPECT_EQ(open.Kind(), ErrorKind::kCannotOpenFile);
  EXPECT_EQ(open.what(), std::string("ファイル 写真 %2.bmp は開けません"));
  EXPECT_EQ(open.Detail(), "");
  const PlatformError create = PlatformError::AboutFile(ErrorKind::kCannotCreateFile, "out.bmp", "read-only folder");
  EXPECT_EQ(create.Kind(), ErrorKind::kCannotCreateFile);
  EXPECT_EQ(create.what(), std::string("ファイル out.bmp を作成できません"));
  EXPECT_EQ(create.Detail(), "read-only folder");
}

TEST(PlatformError, AnotherReasonKeepsTheKindAndTheText) {
  const PlatformError first = PlatformError::AboutFile(ErrorKind::kCannotOpenFile, "a.bmp", "first");
  const PlatformError second = first.WithDetail("second");
  EXPECT_EQ(second.Kind(), ErrorKind::kCannotOpenFile);
  EXPECT_EQ(second.what(), std::string(first.what()));
  EXPECT_EQ(second.Detail(), "second");
}

std::string English(const char*, const char* source) {
  return std::string(source) == "ビットマップイメージが不正です" ? "Bitmap image is not valid" : source;
}

// The text is looked up when the error is made, in the language then installed.
TEST(PlatformError, TheTextIsTranslatedAndTheKindStays) {
  SetTranslator(English);
  const PlatformError error(ErrorKind::kInvalidBitmap);
  SetTranslator(nullptr);
  EXPECT_EQ(error.what(), std::string("Bitmap image is not valid"));
  EXPECT_EQ(error.Kind(), ErrorKind::kInvalidBitmap);
}

}  // namespace
}  // namespace quorvel
