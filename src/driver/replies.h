#pragma once

// The fixed replies, and the step that clears away an earlier run's reply.

#include "base/run_state.h"

namespace kelpod {

// Removes a reply file of an earlier run named ReplyFileName, taken
// literally. Raises 64 for a name with a drive or directory part (a user
// name never reaches a file outside the working directory) or one that
// breaks the file name rules, 68 for a missing drive, 75 when the old reply
// is read-only (it then stays).
void DeleteStaleReply(RunState& run);

// Writes the thirteen lines of the information notice into ReplyFileName,
// as file 2, and closes every file.
void WriteInformationNotice(RunState& run);

// Writes "*** What?" and "97 ? for help" into ReplyFileName, as file 1, and
// closes every file.
void WriteWhatReply(RunState& run);

}  // namespace kelpod
