/*
 * Builds the message texts for PlatformError; a file name goes in unquoted and unchanged, and
 * OutOfMemory is the one text that spans two lines.
 */
#include "platform/platform_error.h"

namespace quorvel::messages {

std::string CannotOpenFile(const std::string& file_name) {
  return "ファイル " + file_name + " は開けません";
}

std::string CannotCreateFile(const std::string& file_name) {
  return "ファイル " + file_name + " を作成できません";
}

std::string StreamReadError() { return "ストリームからの読み込みエラー"; }

std::string StreamWriteError() { return "ストリームへの書き込みエラー"; }

std::string InvalidBitmap() { return "ビットマップイメージが不正です"; }

std::string OutOfMemory() {
  return "システムエラー。コード：8.\n"
         "このコマンドを実行するのに十分な記憶域がありません。";
}

std::string ScanLineOutOfRange() { return "スキャンライン のインデックスが範囲を越えました"; }

}  // namespace quorvel::messages
