#include <stdexcept>
#include <vector>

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
    std::vector<std::uint8_t> level(static_cast<std::size_t>(width));
    for (std::int32_t y = first; y < end; ++y) {
      const std::uint8_t* in = src.Data() + y * src.Stride();
      if (rule.DecidedBySum() && rule.DistanceIsValue()) {
        mask_rows::FindDark(in, width, static_cast<std::int32_t>(rule.Cutoff()), 255, level.data());
      } else if (rule.DecidedBySum()) {
        for (std::int32_t x = 0; x < width; ++x, in += 3) {
          const std::int64_t sum = rule.Distance(0, in[0]) + rule.Distance(1, in[1]) + rule.Distance(2, in[2]);
          level[x] = sum < rule.Cutoff() ? 255 : 0;
        }
      } else {
        for (std::int32_t x = 0; x < width; ++x, in += 3) level[x] = rule.IsNear(in) ? 255 : 0;
      }
      mask_rows::SpreadToChannels(level.data(), width, mask.Data() + y * mask.Stride());
    }
  });
}

}  // namespace quorvel
