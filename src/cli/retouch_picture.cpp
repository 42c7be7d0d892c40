#include "cli/retouch_picture.h"

#include <mutex>

#include "cli/commands.h"
#include "imaging/adjustment_parameters.h"
#include "platform/interface_text.h"

namespace quorvel::cli {

namespace {

// The eyes the mask is made around: those given, or those found when the
// models could be read (the user is told once when they could not);
// none in spots mode.
std::vector<PlacedEye> EyesFor(const PixelImage& original, const RetouchSettings& settings, EyeSearch& search) {
  if (settings.eyes == EyeMode::kSpots) return {};
  std::vector<PlacedEye> eyes = settings.given_eyes;
  if (!eyes.empty()) {
    SizeUnsizedEyes(eyes, original.Width(), original.Height());
    return eyes;
  }
  eyes = search.Find(original);
  if (!search.Problem().empty()) {
    static std::once_flag told;
    std::call_once(told, [&] {
      PrintError(Arg(Translate("quorvel-cli", "警告: %1: 暗い点のマスクを使います"), search.Problem()));
    });
  }
  return eyes;
}

}  // namespace

void PictureRetoucher::Retouch(const std::string& input, const std::string& output, const RetouchSettings& settings,
                               const std::optional<std::string>& mask_out, const std::string& output_root) {
  if (!settings.whole && settings.eyes == EyeMode::kFind && settings.given_eyes.empty())
    eye_search_.Prepare();  // the models are read while the picture is
  LoadPicture(original_, input);
  original_.ConvertTo24Bits();
  result_.CopyFrom(original_);  // the file facts and metadata the save follows
  // The window builds the eye mask on loading and again when the pupil
  // slider moves; unchecking the box then whitens the whole mask. Either
  // writes every pixel: the mask needs only the size.
  if (mask_.Width() != original_.Width() || mask_.Height() != original_.Height())
    mask_.SetSize(original_.Width(), original_.Height());
  working_.Prepare(original_, settings.scale);
  if (settings.whole)
    FillGray(mask_, 255);
  else
    BuildMaskForEyes(mask_, original_, working_, EyesFor(original_, settings, eye_search_), settings.pupil);
  RenderParameters parameters = ParametersFromSliders(settings.shade, settings.whiten, settings.contrast);
  parameters.tone_curves = !settings.no_curves;
  RenderResultAtScale(result_, original_, mask_, working_, parameters);
  EncodeOptions encode;
  encode.quality = settings.quality.value_or(0);
  SavePicture(result_, output, encode, output_root);
  if (mask_out) {
    mask_.SetFacts(FileFacts{});  // a plain 24-bit picture, whatever the input file was
    mask_.SetMetadata(Metadata{});  // a mask, not the photo: none of its EXIF, XMP or profile
    SavePicture(mask_, *mask_out, encode);
  }
}

}  // namespace quorvel::cli
