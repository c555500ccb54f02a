/*
 * Closes the files before touching the cursor, so a failed close is raised with the cursor not yet
 * restored.
 */
#include "driver/endings.h"

namespace kelpod {

int NormalEnding(RunState& run) {
  run.files.CloseAllFiles();
  run.console.PlaceCursor(run.SavedCursor.row, run.SavedCursor.column);
  return 0;
}

int NoticeEnding(RunState& run) {
  run.files.CloseAllFiles();
  return 0;
}

int SilentExit(RunState& run) { return NoticeEnding(run); }

}  // namespace kelpod
