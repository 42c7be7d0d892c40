/*
 * Compares sets of retouching choices and derives from one set the filter parameters and the need
 * to look for faces. Nothing here keeps state: each answer depends on the arguments alone, and
 * FindsFaces builds on the two skin questions.
 */
#include "retouch/retouch_settings.h"

#include <algorithm>

namespace quorvel {

// Position by position: the same eyes in another order count as different, and so do lists of
// unequal length.
bool SameEyes(const std::vector<PlacedEye>& a, const std::vector<PlacedEye>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlacedEye& p, const PlacedEye& q) {
    return p.x == q.x && p.y == q.y && p.eye_distance == q.eye_distance;
  });
}

bool RetouchSettings::operator==(const RetouchSettings& other) const {
  // No given eyes and an empty list of them differ. Comparing has_value first also makes
  // dereferencing the other side valid.
  const bool same_given = given_eyes.has_value() == other.given_eyes.has_value() &&
                          (!given_eyes || SameEyes(*given_eyes, *other.given_eyes));
  return shade == other.shade && whiten == other.whiten && contrast == other.contrast && pupil == other.pupil &&
         whole == other.whole && tone_curves == other.tone_curves && scale == other.scale && eyes == other.eyes &&
         whiten_area == other.whiten_area && smooth == other.smooth && same_given;
}

RenderParameters RenderParametersFor(const RetouchSettings& settings) {
  RenderParameters parameters = ParametersFromSliders(settings.shade, settings.whiten, settings.contrast);
  parameters.tone_curves = settings.tone_curves;
  return parameters;
}

bool WhitensSkin(const RetouchSettings& settings) {
  return settings.whiten_area == WhitenArea::kSkin && settings.tone_curves && settings.eyes == EyeMode::kFind;
}

bool SmoothsSkin(const RetouchSettings& settings) { return settings.smooth > 0 && settings.eyes == EyeMode::kFind; }

// With whole set, whiten_area at kSkin still needs faces while the curves are on; given eyes, even
// an empty list, rule the search out.
bool FindsFaces(const RetouchSettings& settings) {
  return (!settings.whole || WhitensSkin(settings) || SmoothsSkin(settings)) && settings.eyes == EyeMode::kFind &&
         !settings.given_eyes;
}

}  // namespace quorvel
