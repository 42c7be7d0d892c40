#include "core/platform_error.h"

#include "core/interface_text.h"

namespace quorvel {

std::string ErrorText(ErrorKind kind, const std::string& file_name) {
  switch (kind) {
    case ErrorKind::kCannotOpenFile: return Arg(Translate("messages", "ファイル %1 は開けません"), PrintableFileName(file_name));
    case ErrorKind::kCannotCreateFile: return Arg(Translate("messages", "ファイル %1 を作成できません"), PrintableFileName(file_name));
    case ErrorKind::kStreamReadError: return Translate("messages", "ストリームからの読み込みエラー");
    case ErrorKind::kStreamWriteError: return Translate("messages", "ストリームへの書き込みエラー");
    case ErrorKind::kInvalidBitmap: return Translate("messages", "ビットマップイメージが不正です");
    case ErrorKind::kOutOfMemory:
      return Translate("messages",
                       "システムエラー。コード：8.\n"
                       "このコマンドを実行するのに十分な記憶域がありません。");
    case ErrorKind::kScanLineOutOfRange:
      return Translate("messages", "スキャンライン のインデックスが範囲を越えました");
  }
  return {};  // not reached: the switch names every kind
}

}  // namespace quorvel
