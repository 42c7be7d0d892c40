#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>

#include "core/interface_text.h"

namespace quorvel::cli {

namespace {

bool LooksLikeNumber(const std::string& text) {
  return text.size() > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
}

}  // namespace

int WholeNumber(const std::string& option, const std::string& text, int minimum, int maximum) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < minimum || value > maximum)
    throw UsageError(Arg(Translate("quorvel-cli", "%1 には %2..%3 の整数を指定します ('%4' は不可)"),
                         {option, std::to_string(minimum), std::to_string(maximum), PrintableFileName(text)}));
  return value;
}

// CLI11 takes whatever follows an option as its value. A missing value, or
// an option where the value should be (--mask-out --whole), is a mistake
// the user should hear about rather than a file named "--whole"; a value
// that really starts with "-" is given as --opt=value.
void RefuseMissingValues(const CLI::App& app, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const CLI::Option* option = app.get_option_no_throw(arg);
    if (option == nullptr || option->get_items_expected_min() == 0) continue;
    if (i + 1 == args.size()) throw UsageError(Arg(Translate("quorvel-cli", "%1 には値が必要です"), arg));
    const std::string& next = args[i + 1];
    // Only the long form takes "=": -o=x would be the value "=x".
    const std::string spelled = option->get_lnames().empty() ? arg : "--" + option->get_lnames().front();
    if (next.size() > 1 && next[0] == '-' && !LooksLikeNumber(next))
      throw UsageError(Arg(Translate("quorvel-cli",
                                     "%1 には値が必要です。オプション '%2' は値になりません "
                                     "(\"-\" で始まる値は %3=値 と書きます)"),
                           {arg, next, spelled}));
    ++i;
  }
}

bool ParseCommandLine(CLI::App& app, const std::vector<std::string>& args) {
  app.allow_extras();  // options it does not know are reported below, by name
  RefuseMissingValues(app, args);
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));  // CLI11 takes them last first
  } catch (const CLI::CallForHelp&) {
    return false;
  } catch (const CLI::ParseError& error) {
    // What is left after the checks above (a flag's value CLI11 cannot
    // read as yes or no, say): its words, in brackets, as a reason.
    throw UsageError(Arg(Translate("quorvel-cli", "コマンドラインを読めません (%1)"), PrintableFileName(error.what())));
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    throw UsageError(Arg(Translate("quorvel-cli", "'%1' というオプションはありません"), PrintableFileName(extra)));
  }
  return true;
}

std::string SavedFileHelp() {
  return Translate("quorvel-cli",
                   "  --quality N      非可逆形式の画質、1..100。既定: JPEG 92 (90 以上では色も\n"
                   "                   全解像度)、WebP 90 (入力が可逆で --quality がなければ\n"
                   "                   可逆)、HEIC 66、AVIF 82。BMP, PNG, TIFF は常に可逆です\n") +
         Translate("quorvel-cli",
                   "  --drop-location  撮影地の情報 (EXIF の GPS、XMP と IPTC の位置と地名) を\n"
                   "                   書き出しません (既定: ほかのメタデータと同じく残します)\n");
}

}  // namespace quorvel::cli
