#pragma once
// How a picture is retouched: the five controls' positions and the choices
// beside them. One record serves both programs: the window's controls and
// its undo history, and the command line's options.

#include <optional>
#include <vector>

#include "imaging/adjustment_parameters.h"
#include "imaging/eye_regions.h"
#include "imaging/skin_mask.h"
#include "imaging/working_scale.h"

namespace quorvel {

struct RetouchSettings {
  int shade = kShadeSlider.start;        // 美人度, --shade: the edge shading
  int whiten = kWhitenSlider.start;      // 美白度, --whiten: the power curve
  int contrast = kContrastSlider.start;  // 派手に/地味に, --contrast: the S-curve
  int pupil = kPupilSlider.start;        // 瞳検出, --pupil: the eye regions' size, or a pupil's darkness
  bool whole = false;                    // shade the whole picture, not only in the eye mask (--whole)
  bool tone_curves = true;               // false: トーンカーブを使わない, --no-curves
  ScaleMode scale = ScaleMode::kAuto;    // 写真の大きさに合わせる, --scale
  EyeMode eyes = EyeMode::kFind;         // 顔から目を探す, --eyes
  // The eyes given instead of those found: --eye, or the eyes placed and
  // removed by hand in the window (none left: the dark-spot mask). An eye
  // without an eye distance is sized as an eye placed by hand.
  std::optional<std::vector<PlacedEye>> given_eyes;
  WhitenArea whiten_area = WhitenArea::kSkin;  // 美白は肌だけ, --whiten-area
  int smooth = kSmoothSlider.start;            // 美肌, --smooth: the skin smoothing's strength

  bool operator==(const RetouchSettings& other) const;
};

// The filter parameters of the shade, whiten and contrast positions and
// the tone-curve choice.
RenderParameters RenderParametersFor(const RetouchSettings& settings);

// Whether the whitening goes on the skin of the faces (when there are any)
// rather than over the whole picture.
bool WhitensSkin(const RetouchSettings& settings);

// Whether the faces' skin is smoothed: 美肌 above 0, and eyes to find or
// given (the skin of their faces is what is smoothed).
bool SmoothsSkin(const RetouchSettings& settings);

// Whether retouching with settings looks for faces: the eyes are to be
// found, not given, and are wanted for the eye mask, the whitening's skin
// or the smoothing.
bool FindsFaces(const RetouchSettings& settings);

bool SameEyes(const std::vector<PlacedEye>& a, const std::vector<PlacedEye>& b);

}  // namespace quorvel
