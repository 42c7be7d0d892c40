// quorvel-cli: the retouching of the Quorvel window, from the command line.

#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/file_io.h"
#include "core/interface_text.h"
#include "core/platform_error.h"
#include "formats/picture_files.h"
#include "i18n/translations.h"
#include "version/version.h"

namespace {

std::string Usage() {
  return quorvel::Translate("quorvel-cli",
                            "使い方: quorvel-cli コマンド [引数]\n"
                            "\n"
                            "コマンド:\n"
                            "  convert INPUT OUTPUT [--quality N]\n"
                            "                       画像を読み、OUTPUT の拡張子が示す形式で書き出します\n"
                            "  retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N] [--pupil N]\n"
                            "                       [--whole] [--no-curves] [--scale auto|native]\n"
                            "                       [--mask-out FILE] [--quality N]\n"
                            "  retouch INPUT... -o OUTDIR [オプション]\n"
                            "                       スライダーをその位置にしたときのウィンドウと同じに\n"
                            "                       美人化します (--whole: 目の周りだけでなく画像全体を\n"
                            "                       美人化); 詳しくは quorvel-cli retouch --help\n"
                            "\n"
                            "画像: BMP, JPEG, PNG, TIFF, WebP, HEIC, AVIF はファイル名によらず読めます。\n"
                            "  出力は名前の拡張子 (.bmp .jpg .jpeg .png .tif .tiff .webp .heic .heif\n"
                            "  .avif、大文字も可) が示す形式で、それ以外の名前では BMP で書き出します。\n"
                            "  どちらのコマンドも次を受け付けます:\n") +
         quorvel::cli::QualityHelp() +
         quorvel::Translate("quorvel-cli",
                            "\n"
                            "終了ステータス: 0 完了、1 ファイルを読めないか書けない、2 コマンドラインの\n"
                            "  誤り、3 完了したが入力が途中で終わっていた (読めた所まで処理して書き出し)\n"
                            "\n"
                            "オプション:\n"
                            "  --help                 このヘルプを表示します\n"
                            "  --version              バージョンを表示します\n");
}

}  // namespace

namespace quorvel::cli {

// One write a line, so that lines of files retouched at once do not mix.
void PrintError(const std::string& message) { std::cerr << ("quorvel-cli: " + message + '\n'); }

std::optional<std::string> FailureMessage(const std::string& file_name, const std::function<void()>& work) {
  const auto named = [&](const std::string& message) {
    return file_name.empty() ? message : PrintableFileName(file_name) + ": " + message;
  };
  try {
    work();
  } catch (const FileFailure& failure) {
    if (failure.Detail().empty()) return std::string(failure.what());
    return std::string(failure.what()) + " (" + failure.Detail() + ")";
  } catch (const PlatformError& error) {
    if (error.Detail().empty()) return named(error.what());
    return named(std::string(error.what()) + " (" + error.Detail() + ")");
  } catch (const std::bad_alloc&) {
    return named(ErrorText(ErrorKind::kOutOfMemory));
  } catch (const std::exception& error) {
    // Not a file's failure nor memory's (a filter refusing an argument, a
    // thread that cannot start): still a message and status 1, not an abort.
    return named(error.what());
  }
  return std::nullopt;
}

int RunReportingFailures(const std::string& file_name, const std::function<void()>& work) {
  const std::optional<std::string> failure = FailureMessage(file_name, work);
  if (!failure) return kExitDone;
  PrintError(*failure);
  return kExitFailed;
}

void LoadPicture(PixelImage& picture, const std::string& file_name) { LoadPictureNamingFailures(picture, file_name); }

void SavePicture(const PixelImage& picture, const std::string& file_name, const EncodeOptions& options) {
  std::vector<std::string> warnings;
  SavePictureNamingFailures(picture, file_name, options, warnings);
  for (const std::string& warning : warnings) PrintError(warning);
}

std::string DamagedInputWarning(const std::string& file_name) {
  return PrintableFileName(file_name) + ": " + Translate("quorvel-cli", "ファイルが途中で終わっています: 読めた所まで処理しました");
}

}  // namespace quorvel::cli

int main(int argc, char** argv) {
  quorvel::IgnoreWriteSignals();
  quorvel::RemoveTemporaryFilesOnSignals();
  quorvel::UseInterfaceLanguage(quorvel::InterfaceLanguageFromEnvironment());
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << Usage();
    return quorvel::cli::kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h") {
    std::cout << Usage();
    return quorvel::cli::kExitDone;
  }
  if (command == "--version") {
    std::cout << "quorvel-cli " << quorvel::VersionText() << "\n";
    return quorvel::cli::kExitDone;
  }
  if (command == "convert") return quorvel::cli::RunConvert(args);
  if (command == "retouch") return quorvel::cli::RunRetouch(args);
  quorvel::cli::PrintError(quorvel::Arg(
      quorvel::Translate("quorvel-cli", "'%1' というコマンドはありません (quorvel-cli --help を参照してください)"), quorvel::PrintableFileName(command)));
  return quorvel::cli::kExitUsage;
}
