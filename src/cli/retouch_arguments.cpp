// The command line of `quorvel-cli retouch`, read with CLI11: GNU forms
// (--opt=value, -j4, -- before names starting with "-", --help anywhere),
// then checked value by value so every mistake gets a message naming it.
// The texts are the program's own, in Japanese, through Translate.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/file_identity.h"
#include "cli/retouch_request.h"
#include "core/interface_text.h"
#include "formats/picture_formats.h"

namespace quorvel::cli {

namespace {

// The help, in the program's words (see SavedFileHelp).
std::string RetouchHelp() {
  // The ranges, defaults and format names below are plain text, not taken from the slider specs or
  // from kPictureFormats, so a change there has to be made here as well. SavedFileHelp sits
  // between the two pieces because its lines belong under the output heading.
  return Translate("quorvel-cli",
                   "使い方: quorvel-cli retouch INPUT OUTPUT [オプション]\n"
                   "        quorvel-cli retouch INPUT... -o OUTDIR [オプション]\n"
                   "\n"
                   "スライダーを指定の位置にしたときのウィンドウと同じに美人化します。-o を\n"
                   "付けると、各 INPUT (画像、または画像のフォルダー) を同じ位置で美人化し、\n"
                   "OUTDIR にそれぞれの名前で書き出します。\n"
                   "\n"
                   "スライダー:\n"
                   "  --shade N        美人度、-300..300 (初期値 0。左 (負) ほど輪郭を暗く)\n"
                   "  --whiten N       美白度、20..100 (初期値 100。小さいほど白く)\n"
                   "  --contrast N     コントラストの曲線、-50..100 (初期値 100。小さいほど派手に)\n"
                   "  --pupil N        瞳検出、0..255 (初期値 80)\n"
                   "  --smooth N       美肌、0..100 (初期値 0 = しない。顔の肌のしみやむらを\n"
                   "                   ならし、毛穴のきめは残します)\n"
                   "  --whole          目の周りだけでなく画像全体の輪郭を美人化します\n"
                   "  --no-curves      トーンカーブ (美白のべき曲線とコントラストの S 字曲線) を\n"
                   "                   使いません: 写真を変えるのは輪郭の陰影だけになります\n"
                   "  --eyes MODE      find (既定): 見つかった顔の目の周り、顔がなければ暗い点;\n"
                   "                   spots: 暗い点\n"
                   "  --eye X,Y[,D]    見つけた目の代わりに、X,Y ピクセルに目を置きます (両目の\n"
                   "                   間隔が D ピクセルの顔として)。繰り返せます (INPUT が 1 つのとき)\n"
                   "  --whiten-area A  skin (既定): 美白は見つかった顔 (または置いた目の顔) の肌だけ、\n"
                   "                   顔がなければ画像全体; all: 画像全体\n"
                   "  --scale MODE     auto (既定): 800 px を超える写真は 512 px のときと同じに\n"
                   "                   美人化; native: 写真の大きさのまま全ピクセルを美人化\n"
                   "\n"
                   "出力:\n"
                   "  --mask-out FILE  使ったマスクも書き出します (INPUT OUTPUT が 1 組のとき)\n"
                   "  --skin-mask-out FILE  美白に使った肌のマスクも書き出します (灰色の濃さが重み。\n"
                   "                   INPUT OUTPUT が 1 組のとき)\n") +
         SavedFileHelp() +
         Translate("quorvel-cli",
                   "\n"
                   "まとめて (-o のとき):\n"
                   "  -o, --output-dir OUTDIR  美人化した画像を書き出すフォルダー\n"
                   "  --format F       どの画像も F の形式で書き出します: bmp, jpeg, png, tiff,\n"
                   "                   webp, heic, avif (既定: 入力と同じ形式)\n"
                   "  --suffix TEXT    各ファイル名の拡張子の前に TEXT を付けます\n"
                   "  -r, --recursive  フォルダーのサブフォルダーの画像も、その構成を OUTDIR に\n"
                   "                   保って美人化します\n"
                   "  -j, --jobs N     N ファイルを同時に美人化します (既定かつ上限: コア数と空き\n"
                   "                   メモリーが許す数)\n"
                   "  --shard K/N      並べた一覧での番号を N で割った余りが K の入力だけ\n"
                   "  --skip-existing  出力が最後まで読める画像としてすでにある入力を除きます\n"
                   "                   (止まった実行の再開に; 途中で切れた出力は書き直します)\n"
                   "  --follow-links   OUTDIR の中のシンボリックリンクの先に書きます (既定では\n"
                   "                   拒否)\n"
                   "  -q, --quiet      進行状況の行もまとめも出しません\n"
                   "\n"
                   "\"-\" で始まるファイル名の前には -- を置きます。終了ステータス: 0 すべて\n"
                   "完了、1 失敗した画像がある、2 コマンドラインの誤り、3 すべて書き出したが、\n"
                   "途中で終わっている入力があった (読めた所まで美人化)。\n");
}

// The most --jobs takes. A run never has more files at once than the cores
// and the free memory allow (RunBatch); beyond this a number is taken as a
// mistake rather than cut down.
constexpr int kMostJobs = 1024;

// Both ends of the range are allowed, and they come from the SliderSpec, so a new range needs no
// change in the parser.
int SliderPosition(const std::string& option, const std::string& text, const SliderSpec& slider) {
  return WholeNumber(option, text, slider.minimum, slider.maximum);
}

// One of the words an option takes, or a usage error listing them.
std::string OneOf(const std::string& option, const std::string& text, const std::vector<std::string>& words) {
  // The match is exact, case included: AUTO is refused for --scale, with "auto, native" listed in
  // the message.
  if (std::find(words.begin(), words.end(), text) != words.end()) return text;
  std::string listed;
  for (const std::string& word : words) listed += (listed.empty() ? "" : ", ") + word;
  throw UsageError(Arg(Translate("quorvel-cli", "%1 には %2 のどれかを指定します ('%3' は不可)"),
                       {option, listed, PrintableFileName(text)}));
}

Shard ShardFrom(const std::string& text) {
  // Built before the checks so that each refusal below shows the whole text, such as 8/8, and not
  // just the half that failed.
  const UsageError wrong(Arg(Translate("quorvel-cli", "--shard には 0 <= K < N となる K/N を指定します ('%1' は不可)"),
                             PrintableFileName(text)));
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw wrong;
  try {
    constexpr int kMost = 1 << 30;
    // N is read first because it sets K's ceiling: 3/8 gives count 8 and then allows 0..7, so 8/8
    // is refused. A second slash, as in 1/2/3, fails here because 2/3 is not a whole number.
    const int count = WholeNumber("--shard", text.substr(slash + 1), 1, kMost);
    const int index = WholeNumber("--shard", text.substr(0, slash), 0, count - 1);
    return {index, count};
  } catch (const UsageError&) {
    throw wrong;
  }
}

}  // namespace

// Works in three steps: the options are declared with the variables they fill, ParseCommandLine
// fills them, and the text is then checked and turned into request. The rules on which options go
// together come last, split by IsBatch into a branch for -o and one for a single INPUT OUTPUT
// pair. A mistake leaves by UsageError, so no half-checked request is returned.
std::optional<RetouchRequest> ParseRetouchArguments(const std::vector<std::string>& args) {
  RetouchRequest request;
  // Text as typed, empty while the option is not given; the checks after the parse rely on that to
  // leave defaults alone. CLI11 keeps references to these, so they have to live until
  // ParseCommandLine returns.
  std::string shade, whiten, contrast, pupil, smooth, scale, eyes, whiten_area, quality, jobs, shard, band_rows;
  std::vector<std::string> files, eye_points;

  CLI::App app("quorvel-cli retouch", "retouch");
  // For options where the last one given wins: --shade 10 --shade 20 means 20. Options added
  // without this policy, such as -o or --mask-out, keep CLI11's default and are refused when
  // repeated.
  const auto value = [&](const std::string& names, std::string& target) {
    return app.add_option(names, target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  value("--shade", shade);
  value("--whiten", whiten);
  value("--contrast", contrast);
  value("--pupil", pupil);
  value("--smooth", smooth);
  app.add_flag("--whole", request.settings.whole);
  // The setting says the curves are on and the flag says they are off, so the flag gets a local of
  // its own and is inverted after the parse.
  bool no_curves = false;
  app.add_flag("--no-curves", no_curves);
  value("--scale", scale);
  value("--eyes", eyes);
  value("--whiten-area", whiten_area);
  // The pointer, like those below, is kept for count(), which tells after the parse whether the
  // option was given at all. The options belong to app, so the pointers are good only while it
  // lives.
  CLI::Option* eye_option = app.add_option("--eye", eye_points)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  value("--quality", quality);
  app.add_flag("--drop-location", request.drop_location);
  CLI::Option* mask_out = app.add_option("--mask-out", request.mask_out);
  CLI::Option* skin_mask_out = app.add_option("--skin-mask-out", request.skin_mask_out);
  app.add_option("-o,--output-dir", request.output_folder);
  CLI::Option* format = app.add_option("--format", request.format);
  CLI::Option* suffix = app.add_option("--suffix", request.suffix);
  CLI::Option* recursive = app.add_flag("-r,--recursive", request.recursive);
  value("-j,--jobs", jobs);
  // Rows a band holds when the picture is retouched band by band; 0 holds
  // it whole. For comparing the two ways, so left out of the help.
  value("--band-rows", band_rows)->group("");
  app.add_flag("-q,--quiet", request.quiet);
  CLI::Option* shard_option = value("--shard", shard);
  CLI::Option* follow_links = app.add_flag("--follow-links", request.follow_links);
  CLI::Option* skip_existing = app.add_flag("--skip-existing", request.skip_existing);
  app.add_option("files", files);

  if (!ParseCommandLine(app, args)) {
    std::cout << RetouchHelp();
    return std::nullopt;
  }

  RetouchSettings& settings = request.settings;
  settings.tone_curves = !no_curves;
  if (!shade.empty()) settings.shade = SliderPosition("--shade", shade, kShadeSlider);
  if (!whiten.empty()) settings.whiten = SliderPosition("--whiten", whiten, kWhitenSlider);
  if (!contrast.empty()) settings.contrast = SliderPosition("--contrast", contrast, kContrastSlider);
  if (!pupil.empty()) settings.pupil = SliderPosition("--pupil", pupil, kPupilSlider);
  if (!smooth.empty()) settings.smooth = SliderPosition("--smooth", smooth, kSmoothSlider);
  // OneOf lets only the listed words through, so comparing with the first one settles the choice.
  // A third word would fall to kNative unless the comparison is extended too; --eyes and
  // --whiten-area work the same way.
  if (!scale.empty())
    settings.scale = OneOf("--scale", scale, {"auto", "native"}) == "auto" ? ScaleMode::kAuto : ScaleMode::kNative;
  if (!eyes.empty())
    settings.eyes = OneOf("--eyes", eyes, {"find", "spots"}) == "find" ? EyeMode::kFind : EyeMode::kSpots;
  if (!whiten_area.empty())
    settings.whiten_area =
        OneOf("--whiten-area", whiten_area, {"skin", "all"}) == "skin" ? WhitenArea::kSkin : WhitenArea::kAll;
  for (const std::string& point : eye_points) {
    const std::optional<PlacedEye> eye = ParseEyeText(point);
    if (!eye)
      throw UsageError(
          Arg(Translate("quorvel-cli",
                        "--eye にはピクセル単位の X,Y か X,Y,D (D は 0 より大きい) を指定します ('%1' は不可)"),
              point));
    // Created by the first point, so that the list exists only when an --eye was given; the check
    // against --eyes spots below relies on that.
    if (!settings.given_eyes) settings.given_eyes.emplace();
    settings.given_eyes->push_back(*eye);
  }
  if (settings.given_eyes && settings.eyes == EyeMode::kSpots)
    throw UsageError(
        Translate("quorvel-cli", "--eye は目を置き、--eyes spots は目を使いません: どちらか一方を指定します"));
  if (!quality.empty()) request.quality = WholeNumber("--quality", quality, 1, 100);
  if (!jobs.empty()) request.jobs = WholeNumber("--jobs", jobs, 1, kMostJobs);
  // 0 is let through here, unlike for --quality and --jobs: it asks for the picture to be held
  // whole.
  if (!band_rows.empty()) request.band_rows = WholeNumber("--band-rows", band_rows, 0, 1 << 20);
  if (!shard.empty()) request.shard = ShardFrom(shard);
  // Only checked: request.format keeps the word itself. The list is built from kPictureFormats, so
  // a format added to that table is accepted here with no change.
  if (request.format) {
    std::vector<std::string> words;
    for (const PictureFormatEntry& entry : kPictureFormats) words.emplace_back(entry.option);
    OneOf("--format", *request.format, words);
  }

  // A slash would turn the file name it is added to into a path through another folder.
  if (request.suffix.find('/') != std::string::npos)
    throw UsageError(
        Arg(Translate("quorvel-cli", "--suffix に '/' は使えません ('%1' は不可)"), PrintableFileName(request.suffix)));

  // This branch ends in a return or a throw, so the rules for a single pair below never see a
  // batch.
  if (request.IsBatch()) {
    if (request.output_folder->empty())
      throw UsageError(Translate("quorvel-cli", "-o にはフォルダー名が必要です ('' は不可)"));
    if (files.empty()) throw UsageError(Translate("quorvel-cli", "retouch -o OUTDIR には INPUT が 1 つ以上必要です"));
    // The two mask options name one file each and --eye places points on one picture, so with many
    // inputs they are refused rather than applied to one of them or to all.
    if (mask_out->count() > 0)
      throw UsageError(
          Translate("quorvel-cli", "--mask-out が書き出すマスクは 1 つです: -o なしで INPUT OUTPUT を指定します"));
    if (skin_mask_out->count() > 0)
      throw UsageError(
          Translate("quorvel-cli", "--skin-mask-out が書き出すマスクは 1 つです: -o なしで INPUT OUTPUT を指定します"));
    if (eye_option->count() > 0)
      throw UsageError(
          Translate("quorvel-cli", "--eye は 1 枚の画像に目を置きます: -o なしで INPUT OUTPUT を指定します"));
    request.inputs = files;
    return request;
  }
  // --jobs and --quiet are not in this list, so they pass without -o too. The message uses
  // get_name(), which gives --recursive even when -r was typed.
  for (const CLI::Option* batch_only : {format, suffix, recursive, shard_option, follow_links, skip_existing}) {
    if (batch_only->count() > 0)
      throw UsageError(Arg(Translate("quorvel-cli", "%1 は -o OUTDIR と一緒に使います"), batch_only->get_name()));
  }
  if (files.size() != 2)
    throw UsageError(Translate("quorvel-cli", "retouch には INPUT と OUTPUT、または INPUT... -o OUTDIR が必要です"));
  request.inputs = {files[0]};
  request.output = files[1];
  // From here on INPUT, OUTPUT and the two masks are checked pair by pair, so that no file written
  // replaces the photo being read or another result.
  if (SameFile(request.output, request.inputs[0]))
    throw UsageError(Arg(Translate("quorvel-cli", "OUTPUT '%1' は INPUT '%2' と同じファイルです"),
                         {PrintableFileName(request.output), PrintableFileName(request.inputs[0])}));
  // The option's name travels with its file, so that the message can say which mask clashed.
  for (const auto& [option, file] :
       {std::pair{"--mask-out", request.mask_out}, std::pair{"--skin-mask-out", request.skin_mask_out}}) {
    if (!file) continue;
    if (SameFile(*file, request.output))
      throw UsageError(Arg(Translate("quorvel-cli", "%1 '%2' は OUTPUT '%3' と同じファイルです"),
                           {option, PrintableFileName(*file), PrintableFileName(request.output)}));
    if (SameFile(*file, request.inputs[0]))
      throw UsageError(Arg(Translate("quorvel-cli", "%1 '%2' は INPUT '%3' と同じファイルです"),
                           {option, PrintableFileName(*file), PrintableFileName(request.inputs[0])}));
  }
  // The loop above does not compare the masks with each other; this is the last of the pairs.
  if (request.mask_out && request.skin_mask_out && SameFile(*request.mask_out, *request.skin_mask_out))
    throw UsageError(Arg(Translate("quorvel-cli", "--skin-mask-out '%1' は --mask-out と同じファイルです"),
                         PrintableFileName(*request.skin_mask_out)));
  return request;
}

}  // namespace quorvel::cli
