#pragma once
// One picture file retouched into another, as the window would: load, eyes
// found, mask, rendering, save.

#include <array>
#include <optional>
#include <string>

#include "cli/retouch_request.h"
#include "core/pixel_image.h"
#include "faces/face_finder.h"
#include "imaging/roviv_bitmap.h"
#include "imaging/skin_mask.h"
#include "imaging/working_scale.h"

namespace quorvel::cli {

// The masks a retouching writes beside its output, when asked: the eye
// mask and the skin mask of the whitening.
struct MaskFiles {
  std::optional<std::string> eye;
  std::optional<std::string> skin;
  bool Any() const { return eye || skin; }
};

// Holds the pictures a retouching works in; one retoucher used for file
// after file reuses their memory. Not for use by two threads at once.
class PictureRetoucher {
 public:
  // Writes input, retouched with settings, to output (and the masks used
  // to mask_files when given); output_root: see FileReplacement. Throws
  // PlatformError.
  void Retouch(const std::string& input, const std::string& output, const RetouchSettings& settings,
               const MaskFiles& mask_files = {}, const std::string& output_root = {});

  // Whether the last input's pixel data ended early: the output holds what
  // it had, the rest as the decoder filled it in.
  bool InputEndedEarly() const { return ended_early_; }

 private:
  // Retouch band by band, when the files and settings allow it; false
  // (and nothing written) when they do not.
  bool RetouchInBands(const std::string& input, const std::string& output, const RetouchSettings& settings,
                      const std::string& output_root);

  // Retouches original_ itself, at the working scale (working_.Reduced());
  // decoded: original_ as its decoder reduced it, or empty (see
  // WorkingScale::Prepare).
  void RetouchInPlace(const RetouchSettings& settings, const PixelImage& decoded);

  bool ended_early_ = false;
  std::array<PixelImage, 2> band_in_;  // one read while the other is used
  std::array<PixelImage, 2> band_reduced_;  // the same for rows the decoder reduced
  PixelImage band_mask_;
  PixelImage band_out_;
  PixelImage original_;
  TRovivBitmap result_;
  TRovivBitmap mask_;
  WorkingScale working_;
  SkinMask skin_;
  EyeSearch eye_search_;
};

}  // namespace quorvel::cli
