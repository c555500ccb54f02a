#pragma once

// One run of the program, from start-up to its exit status.

#include "base/run_state.h"

namespace kelpod {

// Starts up, dispatches and ends the run; returns the exit status (0, or
// 255 after the untrapped report). A failure before the error trap is armed
// ends in the untrapped report; every failure after it goes to the trap.
int RunProgram(RunState& run, int argc, const char* const* argv);

}  // namespace kelpod
