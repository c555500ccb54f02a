#pragma once

// One run of the one-shot server for one request, and the reply it leaves.
//
// Every run in a working directory takes an exclusive flock(2) on the
// directory's lock file `.kelpod.lock` for as long as the server runs and
// its reply file is taken, so two sessions of one callsign never share a
// reply file and the error log is written by one run at a time. The lock
// file is the service's own (mode 0600, never another user's file or a
// link), so no other user can open it, and so none can hold the lock and
// stop the service. A run never outlives its adapter (a death signal ends
// it when the adapter dies), and it holds the lock too, so that nothing it
// left going can write while another session's run has the lock. Anything else that runs the server in that directory as the
// service's user can take the same lock (`flock .kelpod.lock kelpod ...`).

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelpod {

// The lock file's name, in the working directory.
inline constexpr char kRunLockName[] = ".kelpod.lock";

struct RunSettings {
  std::string program;                 // the one-shot server
  std::chrono::milliseconds run_limit;  // killed when it runs longer
  std::chrono::milliseconds lock_limit;  // the longest wait for our turn
  int lock = -1;                       // the lock file, open (OpenRunLock)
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

// Opens (and makes, when it is missing) the lock file in the working
// directory: a regular file of the user this program runs as, never
// through a link, its mode narrowed to 0600. -1 with `why` when it cannot
// be had, as when another user's file or a link stands at its name.
int OpenRunLock(std::string& why);

// Runs `program` with `arguments` (no shell) in the working directory,
// standard input from /dev/null, its console output captured, and takes the
// reply file `reply_name` that a run ending with status 0 leaves, under the
// spelling that kelpod's look-up of that name finds (host/names.h). After a
// run that is killed for its time, a partial reply is removed. Any other
// run keeps its hands off the file: a run that failed before it started on
// its reply may have left an older one that it could not remove. The reply
// is taken only as a regular file of this program's user, opened without
// following a link: a link or another user's file at its name is no reply.
// A run that cannot be started or waited for is a run that failed
// (kNotRun, with the errno of the step that failed).
// SIGCHLD must be blocked in the calling thread. A wait for a busy lock is
// the host layer's bounded wait (host/locks.h).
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

// The descriptor number at which a run holds the lock.
inline constexpr int kRunLockDescriptor = 3;

}  // namespace kelpod
