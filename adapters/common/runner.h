#pragma once

// One run of the one-shot server for one request, and the reply it leaves.
//
// Every run in a working directory takes an exclusive flock(2) on the
// directory itself for as long as the server runs and its reply file is
// taken, so two sessions of one callsign never share a reply file and the
// error log is written by one run at a time. Anything else that runs the
// server in that directory can take the same lock (flock(1) does).

#include <chrono>
#include <string>
#include <vector>

namespace kelpod {

struct RunSettings {
  std::string program;                 // the one-shot server
  std::chrono::milliseconds run_limit;  // killed when it runs longer
  std::chrono::milliseconds lock_limit;  // the longest wait for our turn
  int directory_lock = -1;             // the working directory, open
};

struct RunOutcome {
  enum class Kind { kExited, kSignalled, kTimedOut, kBusy, kNotRun };
  Kind kind = Kind::kNotRun;
  int code = 0;               // exit status, signal number, or errno
  std::chrono::milliseconds duration{0};  // from start to end of the run
  std::string console;        // what it showed on its console, cut short
  int reply = -1;             // the reply file, open for reading and already
                              // removed from the directory; -1 for none
};

// Runs `program` with `arguments` (no shell) in the working directory,
// standard input from /dev/null, its console output captured, and takes the
// reply file `reply_name` that a run ending with status 0 leaves. After a
// run that is killed for its time, a partial reply is removed. Any other
// run keeps its hands off the file: a run that failed before it started on
// its reply may have left an older one that it could not remove.
// SIGCHLD must be blocked in the calling thread. A wait for a busy lock
// uses the process's real-time interval timer (SIGALRM): the adapters are
// single-threaded, and nothing else of theirs uses it.
RunOutcome RunRequest(const RunSettings& settings, const std::vector<std::string>& arguments,
                      const std::string& reply_name);

// Sets the signals up for runs, at the start of an adapter: a user who
// hangs up makes a write fail instead of ending the adapter (SIGPIPE
// ignored); SIGCHLD and SIGALRM back to their defaults, since ignored and
// blocked signals outlive exec and a launcher may have left them so; and
// SIGCHLD blocked, and nothing else, for RunRequest's waits.
void PrepareSignalsForRuns();

// The most console bytes kept from one run.
inline constexpr std::size_t kConsoleCap = 4096;

}  // namespace kelpod
