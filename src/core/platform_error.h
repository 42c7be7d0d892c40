#pragma once
// The one error type the platform raises. Its message is the text the user
// sees (UTF-8, Japanese as the window shows it); the window's error box adds
// the closing full stop.

#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
  // detail: why, in the words of the library that failed (e.g. a photo
  // decoder's reason); the command line shows it after the message, the
  // window does not.
  PlatformError(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}

  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// The message texts, in one place.
namespace messages {
std::string CannotOpenFile(const std::string& file_name);    // "ファイル %s は開けません"
std::string CannotCreateFile(const std::string& file_name);  // "ファイル %s を作成できません"
std::string StreamReadError();                                // "ストリームからの読み込みエラー"
std::string StreamWriteError();                               // "ストリームへの書き込みエラー"
std::string InvalidBitmap();                                  // "ビットマップイメージが不正です"
std::string OutOfMemory();  // the system-error form for code 8 (not enough storage)
std::string ScanLineOutOfRange();  // "スキャンライン のインデックスが範囲を越えました"
}  // namespace messages

}  // namespace quorvel
