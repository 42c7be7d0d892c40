#include "core/platform_error.h"

#include "core/interface_text.h"

namespace quorvel::messages {

std::string CannotOpenFile(const std::string& file_name) {
  return Arg(Translate("messages", "ファイル %1 は開けません"), file_name);
}

std::string CannotCreateFile(const std::string& file_name) {
  return Arg(Translate("messages", "ファイル %1 を作成できません"), file_name);
}

std::string StreamReadError() { return Translate("messages", "ストリームからの読み込みエラー"); }

std::string StreamWriteError() { return Translate("messages", "ストリームへの書き込みエラー"); }

std::string InvalidBitmap() { return Translate("messages", "ビットマップイメージが不正です"); }

std::string OutOfMemory() {
  return Translate("messages",
                   "システムエラー。コード：8.\n"
                   "このコマンドを実行するのに十分な記憶域がありません。");
}

std::string ScanLineOutOfRange() {
  return Translate("messages", "スキャンライン のインデックスが範囲を越えました");
}

}  // namespace quorvel::messages
