#pragma once

// The sysop's log: one line per request (time, session, callsign, request,
// outcome, duration), the server's console output beneath it, and a line
// when a session starts, ends or is refused.

#include <string>
#include <string_view>

#include "runner.h"

namespace kelpod {

// `text` fit for one log line: bytes below 32, 127 and up, `"` and `\`
// written as escapes, so that nothing a user types can start a line of its
// own or drive the sysop's terminal.
std::string LogQuoted(std::string_view text);

// How a run ended, in words: "exit 0", "signal 11", "killed after 10 s",
// "busy", "not run: No such file or directory".
std::string OutcomeWords(const RunOutcome& outcome, long run_limit_seconds);

// The record of one request, ended by a line feed, with the console output
// of the run (if any) in lines of its own beneath it. `stamp` leads every
// line.
std::string RequestRecord(std::string_view stamp, std::string_view call, std::string_view line,
                          const RunOutcome& outcome, long run_limit_seconds);

// "2025-06-01 12:00:00 [1234]": the local time and the session's process id.
std::string LogStamp();

// Appends `record` to the log with one write, so that records of sessions
// that run at once never interleave.
void WriteLog(int fd, std::string_view record);

}  // namespace kelpod
