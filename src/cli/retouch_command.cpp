// quorvel-cli retouch INPUT OUTPUT [options]: what the window shows after
// loading INPUT and moving its sliders to the given positions, saved as the
// window's save writes it (in the format OUTPUT's extension names).

#include <charconv>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/commands.h"
#include "imaging/adjustment_parameters.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/working_scale.h"
#include "platform/pixel_image.h"

namespace quorvel::cli {

namespace {

const std::string kRetouchUsage = std::string(
    "usage: quorvel-cli retouch INPUT OUTPUT [--shade N] [--whiten N] [--contrast N]\n"
    "                           [--pupil N] [--whole] [--scale auto|native] [--mask-out FILE]\n"
    "                           [--quality N]\n"
    "\n"
    "  --shade N      edge shading, -300..300 (start 0; left darkens edges)\n"
    "  --whiten N     whitening, 20..100 (start 100; lower is whiter)\n"
    "  --contrast N   contrast curve, -50..100 (start 100; lower is harsher)\n"
    "  --pupil N      pupil detection, 0..255 (start 80)\n"
    "  --whole        shade the whole picture, not just around the eyes\n"
    "  --scale MODE   auto (default): photos over 800 px retouched as at 512 px;\n"
    "                 native: every pixel at the photo's own size\n"
    "  --mask-out FILE  also write the mask used\n") + kQualityHelp;

struct SliderOption {
  const char* flag;
  const SliderSpec& slider;
};

const SliderOption kSliderOptions[] = {
    {"--shade", kRovivSlider},
    {"--whiten", kGammaSlider},
    {"--contrast", kBihakuSlider},
    {"--pupil", kSimilerSlider},
};

struct RetouchRequest {
  std::string input;
  std::string output;
  int positions[4] = {kRovivSlider.start, kGammaSlider.start, kBihakuSlider.start, kSimilerSlider.start};
  bool whole = false;
  ScaleMode scale = ScaleMode::kAuto;
  std::optional<std::string> mask_out;
  EncodeOptions encode;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int SliderPosition(const SliderOption& option, const std::string& text) {
  const std::string range =
      std::to_string(option.slider.minimum) + ".." + std::to_string(option.slider.maximum);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < option.slider.minimum ||
      value > option.slider.maximum)
    throw UsageError(std::string(option.flag) + " takes a whole number in " + range + ", not '" + text + "'");
  return value;
}

RetouchRequest ParseRetouch(const std::vector<std::string>& args) {
  RetouchRequest request;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    bool known = false;
    for (std::size_t k = 0; k < std::size(kSliderOptions); ++k) {
      if (arg == kSliderOptions[k].flag) {
        request.positions[k] = SliderPosition(kSliderOptions[k], value());
        known = true;
      }
    }
    if (known) continue;
    if (arg == "--whole") {
      request.whole = true;
    } else if (arg == "--scale") {
      const std::string& mode = value();
      if (mode != "auto" && mode != "native") throw UsageError("--scale takes auto or native, not '" + mode + "'");
      request.scale = mode == "auto" ? ScaleMode::kAuto : ScaleMode::kNative;
    } else if (arg == "--mask-out") {
      request.mask_out = value();
    } else if (arg == "--quality") {
      const std::string& text = value();
      if (!ParseQuality(text, request.encode.quality))
        throw UsageError("--quality takes a whole number in 1..100, not '" + text + "'");
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) throw UsageError("retouch needs INPUT and OUTPUT");
  request.input = files[0];
  request.output = files[1];
  return request;
}

void Retouch(const RetouchRequest& request) {
  PixelImage original;
  LoadPicture(original, request.input);
  original.ConvertTo24Bits();
  TRovivBitmap result, mask;
  result.CopyFrom(original);
  mask.CopyFrom(original);
  WorkingScale working;
  working.Prepare(original, request.scale);
  // The window builds the eye mask on loading and again when the pupil
  // slider moves; unchecking the box then whitens the whole mask.
  if (request.whole)
    FillGray(mask, 255);
  else
    BuildEyeMaskAtScale(mask, original, working, DarknessThreshold(request.positions[3]));
  RenderResultAtScale(result, original, mask, working,
                      ParametersFromSliders(request.positions[0], request.positions[1], request.positions[2]));
  SavePicture(result, request.output, request.encode);
  if (request.mask_out) {
    mask.SetFacts(FileFacts{});  // a plain 24-bit picture, whatever the input file was
    mask.SetMetadata(Metadata{});  // a mask, not the photo: none of its EXIF, XMP or profile
    SavePicture(mask, *request.mask_out, request.encode);
  }
}

}  // namespace

int RunRetouch(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kRetouchUsage;
    return 0;
  }
  RetouchRequest request;
  try {
    request = ParseRetouch(args);
  } catch (const UsageError& error) {
    PrintError(std::string("retouch: ") + error.what());
    std::cerr << kRetouchUsage;
    return 2;
  }
  return RunReportingFailures([&] { Retouch(request); });
}

}  // namespace quorvel::cli
