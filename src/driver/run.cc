/*
 * Guards start-up and dispatch separately, so that a failure number from the first goes to the
 * untrapped report and one from the second to the error trap.
 */
#include "driver/run.h"

#include <optional>

#include "base/untrapped_report.h"
#include "driver/dispatch.h"
#include "driver/startup.h"
#include "errors/error_trap.h"

namespace kelpod {

int RunProgram(RunState& run, int argc, const char* const* argv) {
  std::optional<int> ended;
  if (int failure = FailureOf([&] { ended = StartUp(run, argc, argv); })) {
    return EndWithUntrappedReport(run, failure);
  }
  // A value means StartUp has already ended the run.
  if (ended) return *ended;
  // From here on every failure is trapped.
  int status = 0;
  if (int failure = FailureOf([&] { status = Dispatch(run); })) {
    return EndThroughErrorTrap(run, failure);
  }
  return status;
}

}  // namespace kelpod
