#pragma once
// Runs a planned batch: several files at once, a failing file reported and
// skipped, progress on a terminal, a summary at the end.

#include <vector>

#include "cli/batch_plan.h"
#include "cli/retouch_request.h"

namespace quorvel::cli {

// Retouches every item of plan with request's settings into its output
// folder, request.jobs files at once (0, or more than the machine holds:
// as many as its cores and memory allow). Returns the exit status: done,
// failed when some file failed, else done from a damaged input when some
// input's pixel data ended early (command_line.h).
int RunBatch(const std::vector<BatchItem>& plan, const RetouchRequest& request);

}  // namespace quorvel::cli
