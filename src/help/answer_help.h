#pragma once

// The help reply: the sysop's operating instructions KELPOD.REP and the
// trailer KELPOD.TRL, both from DatabaseDirectory, copied into the reply.

#include "base/run_state.h"

namespace kelpod {

// The line that stands in for a missing help file.
inline constexpr char kHelpMissing[] =
    "The information file has not been provided by the sysop at this time";

// Appends the help reply to ReplyFileName (file 2): the help file's lines,
// the trailer's lines, an empty line and BannerLine; or, without a help
// file, kHelpMissing, an empty line and BannerLine. A missing trailer file
// is created empty. Returns with file 2 closed when the help file was there,
// still open when it was not.
// Raises, to the error trap, the failures of opening, reading and writing
// the files, with LastFileOpened naming the file of the step in hand: 76
// for a missing data directory, 75 for a read-only trailer, 64 for a name
// that breaks the rules (a directory without its closing separator), 61
// when the disk is full.
void AnswerHelp(RunState& run);

}  // namespace kelpod
