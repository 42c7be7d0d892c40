#pragma once
// The one error type the core and the picture files raise. Its kind is one
// of a closed set; its message is the kind's text the user sees (UTF-8, in
// the interface's language: Japanese, or English on an English desktop);
// the window's error box adds the closing full stop.

#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

enum class ErrorKind {
  kCannotOpenFile,      // "ファイル %1 は開けません", %1 the file's name
  kCannotCreateFile,    // "ファイル %1 を作成できません"
  kStreamReadError,     // "ストリームからの読み込みエラー"
  kStreamWriteError,    // "ストリームへの書き込みエラー"
  kInvalidBitmap,       // "ビットマップイメージが不正です"
  kOutOfMemory,         // the system-error form for code 8 (not enough storage)
  kScanLineOutOfRange,  // "スキャンライン のインデックスが範囲を越えました"
};

// The text of a kind in the interface's language. The two file kinds name
// file_name; the others take none.
std::string ErrorText(ErrorKind kind, const std::string& file_name = {});

// Why a system call failed, for a message's detail, in the interface's
// language: the error numbers a load or a save meets (no permission, a
// read-only file system, no space, the quota, no such file, a name too long,
// an input/output error, a loop of links, a file too large, a reader
// gone) in words of their own, any other number as the C
// library says it, with the number.
std::string SystemErrorText(int error_number);

class PlatformError : public std::runtime_error {
 public:
  // detail: why, in the words of the library that failed (e.g. a photo
  // decoder's reason); the command line shows it after the message, the
  // window does not.
  explicit PlatformError(ErrorKind kind, std::string detail = {})
      : PlatformError(kind, ErrorText(kind), std::move(detail)) {}

  // An error of one of the file kinds, naming the file.
  static PlatformError AboutFile(ErrorKind kind, const std::string& file_name, std::string detail = {}) {
    return PlatformError(kind, ErrorText(kind, file_name), std::move(detail));
  }

  // The same error with another detail.
  PlatformError WithDetail(std::string detail) const { return PlatformError(kind_, what(), std::move(detail)); }

  ErrorKind Kind() const { return kind_; }
  const std::string& Detail() const { return detail_; }

 private:
  PlatformError(ErrorKind kind, const std::string& text, std::string detail)
      : std::runtime_error(text), kind_(kind), detail_(std::move(detail)) {}

  ErrorKind kind_;
  std::string detail_;
};

}  // namespace quorvel
