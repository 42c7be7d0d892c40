#include "imaging/adjustment_parameters.h"

#include <limits>

namespace quorvel {

static_assert(std::numeric_limits<long double>::digits == 64, "the parameters need x86-64 extended precision");

namespace {
// 0.01 rounded to the extended format; each product is formed in extended
// and rounded to float once, when it is handed to a filter.
constexpr long double kHundredth = 0.01L;
}  // namespace

float EdgeStrength(int roviv_position) { return static_cast<float>(-static_cast<long double>(roviv_position) * kHundredth); }

float GammaExponent(int gamma_position) { return static_cast<float>(gamma_position * kHundredth); }

float CurveWidth(int bihaku_position) { return static_cast<float>(bihaku_position * kHundredth + 1); }

float DarknessThreshold(int similer_position) { return static_cast<float>(similer_position); }

RenderParameters ParametersFromSliders(int roviv_position, int gamma_position, int bihaku_position) {
  return {EdgeStrength(roviv_position), GammaExponent(gamma_position), CurveWidth(bihaku_position)};
}

}  // namespace quorvel
