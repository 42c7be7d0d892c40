/*
 * Turns error kinds and system error numbers into the text the user reads. Each case translates
 * its source text first and fills in the markers afterwards, because the catalogue is looked up by
 * the text with its markers still in place.
 */
#include "core/platform_error.h"

#include <cerrno>
#include <system_error>

#include "core/interface_text.h"

namespace quorvel {

std::string SystemErrorText(int error_number) {
  switch (error_number) {
    case EPERM: return Translate("messages", "この操作は許可されていません");
    case EACCES: return Translate("messages", "アクセス権がありません");
    case EROFS: return Translate("messages", "読み込み専用のファイルシステムです");
    case ENOSPC: return Translate("messages", "ディスクに空きがありません");
    case EDQUOT: return Translate("messages", "ディスクの使用量の上限を超えました");
    case ENOENT: return Translate("messages", "そのファイルまたはフォルダーはありません");
    case ENAMETOOLONG: return Translate("messages", "ファイル名が長すぎます");
    case EIO: return Translate("messages", "入出力エラーです");
    case ELOOP: return Translate("messages", "シンボリックリンクの階層が多すぎます");
    case EFBIG: return Translate("messages", "ファイルが大きすぎます");
    case EPIPE: return Translate("messages", "読み出す側がいなくなりました");
    default:
      // Both values go in with one call, so a marker inside the library's message is not replaced.
      // On Linux, EINVAL gives 22 for %1 and the library's wording for %2.
      return Arg(Translate("messages", "システムエラー %1 (%2)"),
                 {std::to_string(error_number), std::error_code(error_number, std::generic_category()).message()});
  }
}

// A file kind given no file_name is worded with an empty name.
std::string ErrorText(ErrorKind kind, const std::string& file_name) {
  switch (kind) {
    case ErrorKind::kCannotOpenFile:
      return Arg(Translate("messages", "ファイル %1 は開けません"), PrintableFileName(file_name));
    case ErrorKind::kCannotCreateFile:
      return Arg(Translate("messages", "ファイル %1 を作成できません"), PrintableFileName(file_name));
    case ErrorKind::kStreamReadError: return Translate("messages", "ストリームからの読み込みエラー");
    case ErrorKind::kStreamWriteError: return Translate("messages", "ストリームへの書き込みエラー");
    case ErrorKind::kInvalidBitmap: return Translate("messages", "ビットマップイメージが不正です");
    case ErrorKind::kOutOfMemory:
      // The two literals join into one source text, line break included, and that whole text is
      // the catalogue key.
      return Translate("messages",
                       "システムエラー。コード：8.\n"
                       "このコマンドを実行するのに十分な記憶域がありません。");
    case ErrorKind::kScanLineOutOfRange:
      return Translate("messages", "スキャンライン のインデックスが範囲を越えました");
  }
  // With no default above, a compiler can warn when a new kind has no case.
  return {};  // not reached: the switch names every kind
}

}  // namespace quorvel
