// quorvel-cli's command line: the command named first, run with the
// arguments after it.

#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "core/interface_text.h"
#include "version/version.h"

namespace quorvel::cli {

namespace {

// Picks what the program does from the first argument and returns the process's exit status. The
// options --help, -h and --version are answered here on standard output, while convert and retouch
// get the remaining arguments and their result is passed on unchanged. With no arguments, or with
// an unknown command, the user is told on the error side and the status is kExitUsage.
std::string Usage() {
  // Two separately translated messages enclose SavedFileHelp(), whose text stands between the list
  // of picture formats and the exit statuses.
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
         quorvel::cli::SavedFileHelp() +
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

// Takes args by value, as the command is erased from it before the rest is passed on; the caller's
// vector stays as it was.
int RunCommandLine(std::vector<std::string> args) {
  if (args.empty()) {
    // Front() needs a non-empty vector, so this case comes first. The help goes to standard error
    // here because it was not asked for.
    std::cerr << Usage();
    return kExitUsage;
  }
  // Copied, not referenced: the erase below overwrites or destroys the first element. From
  // {"retouch", "a.jpg", "b.png"}, command is "retouch" and args becomes {"a.jpg", "b.png"}.
  const std::string command = args.front();
  args.erase(args.begin());
  // Matched only in first place; in "retouch --help" the option stays in args for RunRetouch.
  if (command == "--help" || command == "-h") {
    std::cout << Usage();
    return kExitDone;
  }
  if (command == "--version") {
    std::cout << "quorvel-cli " << VersionText() << "\n";
    return kExitDone;
  }
  if (command == "convert") return RunConvert(args);
  if (command == "retouch") return RunRetouch(args);
  PrintError(Arg(Translate("quorvel-cli", "'%1' というコマンドはありません (quorvel-cli --help を参照してください)"),
                 PrintableFileName(command)));
  return kExitUsage;
}

}  // namespace quorvel::cli
