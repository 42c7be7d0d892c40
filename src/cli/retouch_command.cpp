// quorvel-cli retouch INPUT OUTPUT [options]: what the window shows after
// loading INPUT and moving its sliders to the given positions, saved as the
// window's save writes it. With -o OUTDIR, the same for many files.

#include <iostream>
#include <mutex>

#include "cli/batch_plan.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/retouch_request.h"
#include "core/interface_text.h"

namespace quorvel::cli {

// Runs one retouch request from parsed arguments to exit status. RunRetouch turns wrong usage into
// a message and a status before any picture is touched, then either hands the planned batch to
// RunBatch or fills one RetouchOutput for a single session. RetouchFileTelling does the retouching
// first and asks the session for its warnings afterwards, since they concern the input just
// processed.
void RetouchFileTelling(RetouchSession& session, const std::string& input, const RetouchOutput& output,
                        const RetouchSettings& settings, const std::function<void(const std::string&)>& print) {
  session.RetouchFile(input, output, settings);
  if (session.InputHadDataAfterLastRow()) print(DataAfterLastRowWarning(input));
  if (FindsFaces(settings) && !session.EyeSearchProblem().empty()) {
    // Static, so the flag is shared by every call and thread of the process: the message appears
    // once however many files are retouched.
    static std::once_flag told;
    std::call_once(told, [&] {
      print(Arg(Translate("quorvel-cli", "警告: %1: 暗い点のマスクを使います"), session.EyeSearchProblem()));
    });
  }
  for (const std::string& warning : session.Warnings()) print(warning);
}

int RunRetouch(const std::vector<std::string>& args) {
  std::optional<RetouchRequest> request;
  std::vector<BatchItem> plan;
  try {
    request = ParseRetouchArguments(args);
    if (!request) return kExitDone;  // help printed
    // Planned inside the try, so a UsageError from the plan ends like one from the arguments.
    if (request->IsBatch()) plan = PlanBatch(*request);
  } catch (const UsageError& error) {
    PrintError(std::string("retouch: ") + error.what());
    std::cerr << Translate("quorvel-cli", "quorvel-cli retouch --help を参照してください\n");
    return kExitUsage;
  }
  if (request->IsBatch()) {
    int status = kExitFailed;
    const int failed = RunReportingFailures({}, [&] { status = RunBatch(plan, *request); });
    // A failure that RunReportingFailures caught wins; status counts only when RunBatch returned.
    return failed != kExitDone ? failed : status;
  }
  RetouchSession session;
  RetouchOutput output;
  output.file_name = request->output;
  output.mask_file = request->mask_out;
  output.skin_mask_file = request->skin_mask_out;
  // 0 stands for no quality given; it lies outside the 1..100 a user can ask for.
  output.quality = request->quality.value_or(0);
  output.drop_location = request->drop_location;
  output.band_rows = request->band_rows;
  const int status = RunReportingFailures(request->inputs[0], [&] {
    RetouchFileTelling(session, request->inputs[0], output, request->settings, PrintError);
  });
  if (status != kExitDone) return status;
  // Reached only after a successful retouch: the output is kept, but the status still tells
  // scripts that the input was cut short.
  if (!session.InputEndedEarly()) return kExitDone;
  PrintError(DamagedInputWarning(request->inputs[0]));
  return kExitDamagedInput;
}

}  // namespace quorvel::cli
