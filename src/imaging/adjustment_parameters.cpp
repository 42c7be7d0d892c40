#include "imaging/adjustment_parameters.h"

#include <limits>

namespace quorvel {

static_assert(std::numeric_limits<long double>::digits == 64, "the parameters need x86-64 extended precision");

namespace {
// 0.01 rounded to the extended format; each product is formed in extended
// and rounded to float once, when it is handed to a filter.
constexpr long double kHundredth = 0.01L;
}  // namespace

float EdgeStrength(int shade_position) {
  return static_cast<float>(-static_cast<long double>(shade_position) * kHundredth);
}

float GammaExponent(int whiten_position) { return static_cast<float>(whiten_position * kHundredth); }

float CurveWidth(int contrast_position) { return static_cast<float>(contrast_position * kHundredth + 1); }

float DarknessThreshold(int pupil_position) { return static_cast<float>(pupil_position); }

RenderParameters ParametersFromSliders(int shade_position, int whiten_position, int contrast_position) {
  return {EdgeStrength(shade_position), GammaExponent(whiten_position), CurveWidth(contrast_position)};
}

}  // namespace quorvel
