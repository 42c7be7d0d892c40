#pragma once
// The sliders that steer the retouching (four filters and 美肌), and the filter parameters
// derived from their positions. The window, the command line tool and the
// tests all take ranges and start positions from here.

#include "core/pixel_image.h"

namespace quorvel {

struct SliderSpec {
  const char* name;  // the window's control name
  int minimum;
  int maximum;
  int start;
  int tick_interval;
};

inline constexpr SliderSpec kShadeSlider{"RovivTrackBar", -300, 300, 0, 20};       // edge shading
inline constexpr SliderSpec kWhitenSlider{"GammaTrackBar", 20, 100, 100, 10};      // whitening
inline constexpr SliderSpec kContrastSlider{"BihakuTrackBar", -50, 100, 100, 10};  // contrast curve
inline constexpr SliderSpec kPupilSlider{"SimilerTrackBar", 0, 255, 80, 10};       // pupil detection
// The fifth control, 美肌 (skin smoothing); 0 leaves the skin as it is.
inline constexpr SliderSpec kSmoothSlider{"SmoothTrackBar", 0, 100, 0, 10};

// Parameters as the filters take them: each formed in extended precision
// with 0.01 rounded to extended, then rounded once to float.
float EdgeStrength(int shade_position);       // -position * 0.01
float GammaExponent(int whiten_position);     // position * 0.01
float CurveWidth(int contrast_position);      // position * 0.01 + 1
float DarknessThreshold(int pupil_position);  // position

struct RenderParameters {
  float edge_strength = 0.0f;
  float gamma_exponent = 1.0f;
  float curve_width = 2.0f;
  // false: the power curve and the S-curve are left out, so only the edge
  // shading changes the photo (the neutral tone option).
  bool tone_curves = true;
};

// The parameters for the given positions of the three rendering sliders.
RenderParameters ParametersFromSliders(int shade_position, int whiten_position, int contrast_position);

}  // namespace quorvel
