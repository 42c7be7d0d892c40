#include "cli/retouch_picture.h"

#include "imaging/adjustment_parameters.h"
#include "imaging/render_result.h"

namespace quorvel::cli {

void PictureRetoucher::Retouch(const std::string& input, const std::string& output, const RetouchSettings& settings,
                               const std::optional<std::string>& mask_out) {
  original_.LoadFromFile(input);
  original_.ConvertTo24Bits();
  result_.CopyFrom(original_);  // the file facts and metadata the save follows
  // The window builds the eye mask on loading and again when the pupil
  // slider moves; unchecking the box then whitens the whole mask. Either
  // writes every pixel: the mask needs only the size.
  if (mask_.Width() != original_.Width() || mask_.Height() != original_.Height())
    mask_.SetSize(original_.Width(), original_.Height());
  if (settings.whole)
    FillGray(mask_, 255);
  else
    BuildEyeMask(mask_, original_, DarknessThreshold(settings.pupil));
  RenderResult(result_, original_, mask_, ParametersFromSliders(settings.shade, settings.whiten, settings.contrast));
  // TODO(merge): pass settings.quality to SaveToFile through EncodeOptions
  // once the picture files take them.
  result_.SaveToFile(output);
  if (mask_out) {
    mask_.SetFacts(FileFacts{});  // a plain 24-bit picture, whatever the input file was
    mask_.SaveToFile(*mask_out);
  }
}

}  // namespace quorvel::cli
