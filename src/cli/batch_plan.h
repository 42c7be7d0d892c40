#pragma once
// Which files a batch retouches and under which names: folders expanded to
// their picture files, the list sorted and cut to this run's shard, each
// input given its output in the output folder.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/retouch_request.h"

namespace quorvel::cli {

struct BatchItem {
  std::string input;
  std::string output;
  // An entry of an input folder that could not be read (a loop of links,
  // no permission, gone): why, reported at its turn instead of retouching.
  std::string unreadable;
  // An entry of an input folder left out (a picture inside OUTDIR; a FIFO,
  // socket or device with a picture's name): why, reported at its turn and
  // counted as skipped.
  std::string skipped;
};

// Whether the name ends in one of the picture extensions (kPictureFormats',
// any case).
bool HasPictureExtension(const std::string& file_name);

// Plans request's batch. Throws UsageError, before anything is written,
// when OUTDIR is not a folder, when an output would replace an input or a
// picture inside OUTDIR that a folder walk left out (unless
// --skip-existing keeps it), when two inputs would be written to one
// output, or when there is nothing to retouch.
std::vector<BatchItem> PlanBatch(const RetouchRequest& request);

}  // namespace quorvel::cli
