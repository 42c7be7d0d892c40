// quorvel-cli retouch INPUT OUTPUT [options]: what the window shows after
// loading INPUT and moving its sliders to the given positions, saved as the
// window's save writes it. With -o OUTDIR, the same for many files.

#include <iostream>

#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/retouch_picture.h"
#include "cli/retouch_request.h"

namespace quorvel::cli {

int RunRetouch(const std::vector<std::string>& args) {
  std::optional<RetouchRequest> request;
  std::vector<BatchItem> plan;
  try {
    request = ParseRetouchArguments(args);
    if (!request) return 0;  // help printed
    if (request->IsBatch()) plan = PlanBatch(*request);
  } catch (const UsageError& error) {
    PrintError(std::string("retouch: ") + error.what());
    std::cerr << "see quorvel-cli retouch --help\n";
    return 2;
  }
  if (request->IsBatch()) {
    int status = 1;
    const int failed = RunReportingFailures([&] { status = RunBatch(plan, *request); });
    return failed != 0 ? failed : status;
  }
  return RunReportingFailures([&] {
    PictureRetoucher().Retouch(request->inputs[0], request->output, request->settings, request->mask_out);
  });
}

}  // namespace quorvel::cli
