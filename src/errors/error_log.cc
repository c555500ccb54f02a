/*
 * Appends the record of the failure held in the run state to ERROR.LOG and ends the run with the
 * cursor restored.
 */
#include "errors/error_log.h"

namespace kelpod {

int WriteErrorLog(RunState& run) {
  run.files.CloseAllFiles();
  run.console.Beep();
  run.files.OpenFile("ERROR.LOG", 6, FileMode::ForAppend, /*hold_lock=*/true);
  run.files.WriteLine(6, JoinText("*** Kelpod *** Execution error #",
                                  NumberText(run.ErrorNumber)));
  run.files.WriteLine(6, "");
  run.files.WriteLine(6, "");
  // With a name the record has five lines; an empty name leaves this one out.
  if (!run.LastFileOpened.empty()) {
    run.files.WriteLine(6, JoinText("Last file opened ", run.LastFileOpened));
  }
  run.files.WriteLine(6, kRecordEnd);
  run.files.CloseAllFiles();
  run.console.PlaceCursor(run.SavedCursor.row, run.SavedCursor.column);
  return 0;
}

}  // namespace kelpod
