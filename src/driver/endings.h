#pragma once

// The ways a run ends, each returning its exit status.

#include "base/run_state.h"

namespace kelpod {

// Every file closed, the cursor put back at SavedCursor; status 0.
// Raises what closing the files raises (the reply's last buffered lines).
int NormalEnding(RunState& run);

// Every file closed, the cursor left where it is; status 0. The information
// notice ends this way, and so does a request without its markers.
int NoticeEnding(RunState& run);
int SilentExit(RunState& run);

}  // namespace kelpod
