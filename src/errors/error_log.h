#pragma once

// ERROR.LOG: the sysop's lasting trace of failed requests, one five-line
// record per trapped failure, only ever appended to.

#include "base/run_state.h"

namespace kelpod {

// The record's closing line: 66 hyphens.
inline constexpr char kRecordEnd[] =
    "------------------------------------------------------------------";

// Closes every file, sounds the bell, appends the record of ErrorNumber and
// LastFileOpened to ERROR.LOG (file 6), closes it, puts the cursor back at
// SavedCursor and returns the exit status 0.
// Runs that fail at the same time in one directory take turns: the log is
// held under an exclusive lock from its opening to its closing, and the
// record reaches the file in one write, whole or not at all: a record that
// the disk refuses in part is taken back, so the log holds only whole
// records.
// Raises what closing the files, opening or writing the log raise.
int WriteErrorLog(RunState& run);

}  // namespace kelpod
