#include <stdexcept>

#include "imaging/mask_rows.h"
#include "imaging/parallel_rows.h"
#include "imaging/roviv_bitmap.h"

namespace quorvel {

// For each pixel: the three channel distances |value - reference| (reference
// rounded to float, difference in extended, its absolute value as a double)
// are added to a float sum; mean = sum * (1/3 in extended), rounded to float;
// white when mean < threshold, black otherwise.
void MarkNearColor(PixelImage& mask, ChannelColor reference, float threshold, const PixelImage& src) {
  if (mask.Width() != src.Width() || mask.Height() != src.Height())
    throw std::invalid_argument("MarkNearColor: the mask and the source picture differ in size");
  const mask_rows::NearColorRule rule(reference, threshold);
  const std::int32_t width = mask.Width();
  ForEachRowBand(mask.Height(), width, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t y = first; y < end; ++y) {
      const std::uint8_t* in = src.Data() + y * src.Stride();
      std::uint8_t* out = mask.Data() + y * mask.Stride();
      if (rule.DecidedBySum()) {
        const std::int64_t cutoff = rule.Cutoff();
        for (std::int32_t x = 0; x < width; ++x, in += 3, out += 3) {
          const std::int64_t sum = rule.Distance(0, in[0]) + rule.Distance(1, in[1]) + rule.Distance(2, in[2]);
          out[0] = out[1] = out[2] = sum < cutoff ? 255 : 0;
        }
      } else {
        for (std::int32_t x = 0; x < width; ++x, in += 3, out += 3) out[0] = out[1] = out[2] = rule.IsNear(in) ? 255 : 0;
      }
    }
  });
}

}  // namespace quorvel
