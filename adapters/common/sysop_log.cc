/*
 * Builds the text of the log's records and writes it out. RequestRecord joins the stamp, the
 * callsign, the quoted request, the outcome in words and the duration into one line, then goes
 * through the captured console output. The request and the console's lines pass through LogQuoted,
 * while stamp and callsign go in as given. The stamp is the caller's, so the lines of one record
 * share it.
 */
#include "sysop_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/descriptors.h"

namespace kelpod {

std::string LogQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (code < 32 || code >= 127) {
      char escape[5];
      // The unsigned code keeps a byte such as E9 to two digits, which with the backslash, the x
      // and the closing NUL fill the five bytes.
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string OutcomeWords(const RunOutcome& outcome, long run_limit_seconds) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kExited: return "exit " + std::to_string(outcome.code);
    case RunOutcome::Kind::kSignalled: return "signal " + std::to_string(outcome.code);
    case RunOutcome::Kind::kTimedOut:
      return "killed after " + std::to_string(run_limit_seconds) + " s";
    case RunOutcome::Kind::kBusy: return "busy: no turn at the lock";
    case RunOutcome::Kind::kNotRun: return std::string("not run: ") + std::strerror(outcome.code);
  }
  return "";
}

std::string RequestRecord(std::string_view stamp, std::string_view call, std::string_view line,
                          const RunOutcome& outcome, long run_limit_seconds) {
  std::string record(stamp);
  record += ' ';
  record += call;
  record += ' ';
  record += LogQuoted(line);
  record += ' ';
  record += OutcomeWords(outcome, run_limit_seconds);
  record += ' ';
  record += std::to_string(outcome.duration.count());
  record += " ms\n";
  // the console's lines, each on a line of its own; empty ones add nothing
  std::string_view console = outcome.console;
  while (!console.empty()) {
    std::size_t end = console.find_first_of("\r\n");
    std::string_view shown = console.substr(0, end);
    // Either end character closes a line, so CR LF leaves an empty piece, skipped below; a last
    // line without an end takes all that is left.
    console.remove_prefix(end == std::string_view::npos ? console.size() : end + 1);
    if (shown.empty()) continue;
    record += stamp;
    record += ' ';
    record += call;
    record += " console: ";
    record += LogQuoted(shown);
    record += '\n';
  }
  return record;
}

std::string LogStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(stamp, length) + " [" + std::to_string(getpid()) + "]";
}

void WriteLog(int fd, std::string_view record) {
  WriteAll(fd, record);  // a full disk must not end the user's session
}

}  // namespace kelpod
