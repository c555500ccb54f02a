#pragma once

// The one error trap of a run: every failure after start-up comes here. It
// shows the failure alone on a cleared screen, then the error log records
// it and ends the run.

#include "base/run_state.h"

namespace kelpod {

// The trap's own message for a failure number ("File NOT found"); nullptr
// for a number without a row, whose message stays empty.
const char* TrapMessage(int number);

// Sets ErrorNumber and ErrorMessage, clears the screen and shows
// "Execution Error #", the number, " " and the message at row 12, column 12.
void ShowScreenReport(RunState& run, int number);

// The screen report, then the error log; returns the exit status: 0, or 255
// when the report or the log itself failed, which then ends in the
// untrapped report and is never trapped again.
int EndThroughErrorTrap(RunState& run, int number);

}  // namespace kelpod
