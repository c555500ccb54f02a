#include "base/untrapped_report.h"

namespace kelpod {

// Kept apart from the report's bytes so that they can be built and tested
// without a file table.
int EndWithUntrappedReport(RunState& run, int number) {
  run.console.host().WriteRaw(UntrappedReportText(number));
  try {
    run.files.CloseAllFiles();  // buffered text goes out first
  } catch (const RunError&) {
    // The run is ending with a failure already; a second one is passed over.
  }
  return 255;
}

}  // namespace kelpod
