// The command line of `quorvel-cli retouch`, read with CLI11: GNU forms
// (--opt=value, -j4, -- before names starting with "-", --help anywhere),
// then checked value by value so every mistake gets a message naming it.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "cli/commands.h"
#include "cli/file_identity.h"
#include "cli/retouch_request.h"

namespace quorvel::cli {

namespace {

const std::string kHelp = std::string(
    "usage: quorvel-cli retouch INPUT OUTPUT [options]\n"
    "       quorvel-cli retouch INPUT... -o OUTDIR [options]\n"
    "\n"
    "Retouches as the window does with the sliders at the given positions. With\n"
    "-o, every INPUT (a picture, or a folder of pictures) is retouched with the\n"
    "same positions into OUTDIR under its own base name.\n"
    "\n"
    "sliders:\n"
    "  --shade N        edge shading, -300..300 (start 0; left darkens edges)\n"
    "  --whiten N       whitening, 20..100 (start 100; lower is whiter)\n"
    "  --contrast N     contrast curve, -50..100 (start 100; lower is harsher)\n"
    "  --pupil N        pupil detection, 0..255 (start 80)\n"
    "  --whole          shade the whole picture, not just around the eyes\n"
    "  --eyes MODE      find (default): around the eyes of the faces found, or the\n"
    "                   dark spots when no face is found; spots: the dark spots\n"
    "  --eye X,Y[,D]    an eye at X,Y pixels (of a face whose eyes are D pixels\n"
    "                   apart) instead of those found; repeatable (one INPUT only)\n"
    "  --scale MODE     auto (default): photos over 800 px retouched as at 512 px;\n"
    "                   native: every pixel at the photo's own size\n"
    "\n"
    "output:\n"
    "  --mask-out FILE  also write the mask used (one INPUT OUTPUT only)\n") +
    kQualityHelp + std::string(
    "\n"
    "batch (with -o):\n"
    "  -o, --output-dir OUTDIR  folder the retouched pictures are written to\n"
    "  --format F       write every picture as F: bmp, jpeg, png, tiff, webp,\n"
    "                   heic or avif (default: the input's own format)\n"
    "  --suffix TEXT    add TEXT to each name before its extension\n"
    "  -r, --recursive  also take the pictures in a folder's subfolders, keeping\n"
    "                   their structure under OUTDIR\n"
    "  -j, --jobs N     retouch N files at once (default, and at most: as many as\n"
    "                   the cores and free memory allow)\n"
    "  --shard K/N      only the inputs whose index in the sorted list is K mod N\n"
    "  --skip-existing  leave out inputs whose output is already there (to resume\n"
    "                   a stopped run)\n"
    "  --follow-links   write through symbolic links found in OUTDIR (refused\n"
    "                   otherwise)\n"
    "  -q, --quiet      no progress line and no summary\n"
    "\n"
    "Use -- before file names that start with \"-\". Exit status: 0 all done,\n"
    "1 a picture failed, 2 a wrong command line.\n");

const char* const kFormats[] = {"bmp", "jpeg", "png", "tiff", "webp", "heic", "avif"};

// Whole number in minimum..maximum, or a usage error naming the option.
int WholeNumber(const std::string& option, const std::string& text, int minimum, int maximum,
                const std::string& range) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < minimum || value > maximum)
    throw UsageError(option + " takes " + range + ", not '" + text + "'");
  return value;
}

int SliderPosition(const std::string& option, const std::string& text, const SliderSpec& slider) {
  return WholeNumber(option, text, slider.minimum, slider.maximum,
                     "a whole number in " + std::to_string(slider.minimum) + ".." + std::to_string(slider.maximum));
}

Shard ShardFrom(const std::string& text) {
  const UsageError wrong("--shard takes K/N with 0 <= K < N, not '" + text + "'");
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) throw wrong;
  try {
    constexpr int kMost = 1 << 30;
    const int count = WholeNumber("--shard", text.substr(slash + 1), 1, kMost, "");
    const int index = WholeNumber("--shard", text.substr(0, slash), 0, count - 1, "");
    return {index, count};
  } catch (const UsageError&) {
    throw wrong;
  }
}

bool LooksLikeNumber(const std::string& text) {
  return text.size() > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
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
    if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
    const std::string& next = args[i + 1];
    // Only the long form takes "=": -o=x would be the value "=x".
    const std::string spelled = option->get_lnames().empty() ? arg : "--" + option->get_lnames().front();
    if (next.size() > 1 && next[0] == '-' && !LooksLikeNumber(next))
      throw UsageError(arg + " needs a value, not the option '" + next + "' (write " + spelled + "=VALUE for a value starting with \"-\")");
    ++i;
  }
}

}  // namespace

std::optional<RetouchRequest> ParseRetouchArguments(const std::vector<std::string>& args) {
  RetouchRequest request;
  std::string shade, whiten, contrast, pupil, scale, eyes, quality, jobs, shard;
  std::vector<std::string> files, eye_points;

  CLI::App app("quorvel-cli retouch", "retouch");
  app.allow_extras();  // unknown options are reported below, by name
  const auto value = [&](const std::string& names, std::string& target) {
    return app.add_option(names, target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  value("--shade", shade);
  value("--whiten", whiten);
  value("--contrast", contrast);
  value("--pupil", pupil);
  app.add_flag("--whole", request.settings.whole);
  value("--scale", scale);
  value("--eyes", eyes);
  CLI::Option* eye_option = app.add_option("--eye", eye_points)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  value("--quality", quality);
  CLI::Option* mask_out = app.add_option("--mask-out", request.mask_out);
  app.add_option("-o,--output-dir", request.output_folder);
  CLI::Option* format = app.add_option("--format", request.format);
  CLI::Option* suffix = app.add_option("--suffix", request.suffix);
  CLI::Option* recursive = app.add_flag("-r,--recursive", request.recursive);
  value("-j,--jobs", jobs);
  app.add_flag("-q,--quiet", request.quiet);
  CLI::Option* shard_option = value("--shard", shard);
  CLI::Option* follow_links = app.add_flag("--follow-links", request.follow_links);
  CLI::Option* skip_existing = app.add_flag("--skip-existing", request.skip_existing);
  app.add_option("files", files);

  RefuseMissingValues(app, args);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::cout << kHelp;
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") throw UsageError("unknown option '" + extra + "'");
  }

  RetouchSettings& settings = request.settings;
  if (!shade.empty()) settings.shade = SliderPosition("--shade", shade, kRovivSlider);
  if (!whiten.empty()) settings.whiten = SliderPosition("--whiten", whiten, kGammaSlider);
  if (!contrast.empty()) settings.contrast = SliderPosition("--contrast", contrast, kBihakuSlider);
  if (!pupil.empty()) settings.pupil = SliderPosition("--pupil", pupil, kSimilerSlider);
  if (!scale.empty()) {
    if (scale != "auto" && scale != "native") throw UsageError("--scale takes auto or native, not '" + scale + "'");
    settings.scale = scale == "auto" ? ScaleMode::kAuto : ScaleMode::kNative;
  }
  if (!eyes.empty()) {
    if (eyes != "find" && eyes != "spots") throw UsageError("--eyes takes find or spots, not '" + eyes + "'");
    settings.eyes = eyes == "find" ? EyeMode::kFind : EyeMode::kSpots;
  }
  for (const std::string& point : eye_points) {
    const std::optional<PlacedEye> eye = ParseEyeText(point);
    if (!eye) throw UsageError("--eye takes X,Y or X,Y,D in pixels (D above 0), not '" + point + "'");
    settings.given_eyes.push_back(*eye);
  }
  if (!settings.given_eyes.empty() && settings.eyes == EyeMode::kSpots)
    throw UsageError("--eye places eyes, --eyes spots leaves them out: give one of them");
  if (!quality.empty()) settings.quality = WholeNumber("--quality", quality, 1, 100, "a whole number in 1..100");
  if (!jobs.empty()) request.jobs = WholeNumber("--jobs", jobs, 1, 1024, "a whole number in 1..1024");
  if (!shard.empty()) request.shard = ShardFrom(shard);
  if (request.format) {
    const bool known = std::find(std::begin(kFormats), std::end(kFormats), *request.format) != std::end(kFormats);
    if (!known)
      throw UsageError("--format takes bmp, jpeg, png, tiff, webp, heic or avif, not '" + *request.format + "'");
  }

  if (request.suffix.find('/') != std::string::npos)
    throw UsageError("--suffix may not contain '/', not '" + request.suffix + "'");

  if (request.IsBatch()) {
    if (request.output_folder->empty()) throw UsageError("-o needs a folder name, not ''");
    if (files.empty()) throw UsageError("retouch -o OUTDIR needs at least one INPUT");
    if (mask_out->count() > 0)
      throw UsageError("--mask-out writes one mask: give INPUT OUTPUT without -o");
    if (eye_option->count() > 0) throw UsageError("--eye places eyes on one picture: give INPUT OUTPUT without -o");
    request.inputs = files;
    return request;
  }
  for (const CLI::Option* batch_only : {format, suffix, recursive, shard_option, follow_links, skip_existing}) {
    if (batch_only->count() > 0)
      throw UsageError(batch_only->get_name() + " needs -o OUTDIR");
  }
  if (files.size() != 2) throw UsageError("retouch needs INPUT and OUTPUT, or INPUT... -o OUTDIR");
  request.inputs = {files[0]};
  request.output = files[1];
  if (SameFile(request.output, request.inputs[0]))
    throw UsageError("the OUTPUT '" + request.output + "' is the INPUT '" + request.inputs[0] + "'");
  if (request.mask_out) {
    if (SameFile(*request.mask_out, request.output))
      throw UsageError("--mask-out '" + *request.mask_out + "' names the OUTPUT '" + request.output + "'");
    if (SameFile(*request.mask_out, request.inputs[0]))
      throw UsageError("--mask-out '" + *request.mask_out + "' names the INPUT '" + request.inputs[0] + "'");
  }
  return request;
}

}  // namespace quorvel::cli
