#pragma once

// How a run ends when no error trap takes a failure.

#include "base/run_state.h"

namespace kelpod {

// The message of a failure number in the untrapped report ("File not
// found"); "Unprintable error" for a number without a row.
const char* UntrappedMessage(int number);

// The bytes of the report: CR LF, the message, " in line No line number in
// module KELPOD   at address 0000:0000", CR LF. The place carries no meaning
// (the program keeps no addresses), so it is always 0000:0000.
Text UntrappedReportText(int number);

// Writes the report to standard output (a line break, the message, " in ",
// "line ", "No line number in ", "module ", "KELPOD  ", " at address ", a
// place as XXXX:XXXX, a line break), closes every file (writing buffered
// text out first, a failure there passed over) and returns the exit status
// 255.
int EndWithUntrappedReport(RunState& run, int number);

}  // namespace kelpod
