// quorvel-cli retouch INPUT OUTPUT [options]: what the window shows after
// loading INPUT and moving its sliders to the given positions, saved as the
// window's save writes it. With -o OUTDIR, the same for many files.

#include <iostream>

#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/retouch_picture.h"
#include "cli/retouch_request.h"
#include "core/interface_text.h"

namespace quorvel::cli {

int RunRetouch(const std::vector<std::string>& args) {
  std::optional<RetouchRequest> request;
  std::vector<BatchItem> plan;
  try {
    request = ParseRetouchArguments(args);
    if (!request) return kExitDone;  // help printed
    if (request->IsBatch()) plan = PlanBatch(*request);
  } catch (const UsageError& error) {
    PrintError(std::string("retouch: ") + error.what());
    std::cerr << Translate("quorvel-cli", "quorvel-cli retouch --help を参照してください\n");
    return kExitUsage;
  }
  if (request->IsBatch()) {
    int status = kExitFailed;
    const int failed = RunReportingFailures({}, [&] { status = RunBatch(plan, *request); });
    return failed != kExitDone ? failed : status;
  }
  PictureRetoucher retoucher;
  const int status = RunReportingFailures(request->inputs[0], [&] {
    retoucher.Retouch(request->inputs[0], request->output, request->settings,
                      {request->mask_out, request->skin_mask_out});
  });
  if (status != kExitDone) return status;
  if (!retoucher.InputEndedEarly()) return kExitDone;
  PrintError(DamagedInputWarning(request->inputs[0]));
  return kExitDamagedInput;
}

}  // namespace quorvel::cli
