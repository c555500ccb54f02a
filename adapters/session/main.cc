// kelpod-session: serves one connection on standard input and output and
// runs the one-shot server once for each request line that the user types.
// Started as root (by ax25d, inetd or a node), it first becomes the owner
// of its working directory, or the user kelpod when root owns that, and
// serves no one when it cannot.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answerer.h"
#include "callsign.h"
#include "connection.h"
#include "host/privileges.h"
#include "host/process.h"
#include "host/write_open.h"
#include "session_limits.h"
#include "options.h"
#include "program_path.h"
#include "reply_text.h"
#include "runner.h"
#include "session.h"
#include "sysop_log.h"

namespace kelpod {
namespace {

// The session's own lines to the user.
// Asked for when the connection's first line names the caller (-f).
constexpr std::string_view kCallsignPrompt = "Callsign:";
constexpr std::string_view kRefused =
    "Sorry, callsign not accepted: it must be 1 to 6 letters and digits";

// The longest wait for the runs' lock: many runs' worth.
constexpr std::chrono::seconds kLockLimit{60};

enum ExitStatus { kDone = 0, kRefusedCall = 1, kSetupFault = 2, kUsageFault = 2, kFull = 3 };

std::string Greeting(std::string_view call) {
  return "Hello " + std::string(call) + ", this is the Part 97 text server. ? for help, B to quit.";
}

// What the last words need when memory has run out: kept from the start,
// so that saying them takes no memory of its own.
struct LastResort {
  int log = -1;
  char line_end[3] = "\r";
  char call[16] = "-";
} last_resort;

// Memory has run out (an address-space limit too low for a request): the
// user gets the not-available line, the sysop a record, written from what
// is at hand without taking more memory.
int OutOfMemory() {
  std::string_view line = kNotAvailable.substr(0, kNotAvailable.find('\r'));
  ssize_t written = write(1, line.data(), line.size());
  written = write(1, last_resort.line_end, std::strlen(last_resort.line_end));
  if (last_resort.log >= 0) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32], record[128];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    int length = std::snprintf(record, sizeof record, "%s [%ld] %s gone: out of memory\n", stamp,
                               static_cast<long>(getpid()), last_resort.call);
    if (length > 0) written = write(last_resort.log, record, static_cast<std::size_t>(length));
  }
  (void)written;
  return kSetupFault;
}

// Tells the user and the sysop that the session cannot serve, and ends it.
int SetupFault(Connection& user, const std::string& what) {
  std::fprintf(stderr, "kelpod-session: %s\n", what.c_str());
  ReplyText text(user.line_end());
  std::string out;
  text.Feed(kNotAvailable, out);
  user.Put(out);
  user.Flush();
  return kSetupFault;
}

// Takes this session's place among those served at once, or says why not.
std::optional<int> RefusedWhenFull(Connection& user, int log, const SessionOptions& options,
                                   const std::string& call) {
  // a description of the runs' lock file of its own, whose byte locks
  // (never its flock) are the places
  std::string why;
  int slots = OpenRunLock(why);
  if (slots < 0) return SetupFault(user, why);
  std::string refused;
  switch (TakeSessionSlot(slots, call, options.per_call, options.in_all)) {
    case SlotOutcome::kTaken: return std::nullopt;  // held until the session ends
    case SlotOutcome::kFault:
      return SetupFault(user, std::string("cannot lock the places in ") + kRunLockName + ": " + std::strerror(errno));
    case SlotOutcome::kCallFull:
      WriteLog(log, LogStamp() + " " + call + " refused: " + std::to_string(options.per_call) +
                        " sessions of the callsign already\n");
      refused = "Sorry, " + call + " already has " + std::to_string(options.per_call) +
                " sessions here; try again later";
      break;
    case SlotOutcome::kAllFull:
      WriteLog(log, LogStamp() + " " + call + " refused: " + std::to_string(options.in_all) +
                        " sessions already\n");
      refused = "Sorry, all " + std::to_string(options.in_all) +
                " sessions are in use; try again later";
      break;
  }
  user.PutLine(refused);
  user.Flush();
  return kFull;
}

// Over TCP, the tail of each reply would wait for the peer's delayed
// acknowledgement (Nagle's rule): replies go out at once. On a pipe, a
// terminal or a packet socket the call fails, which is fine.
void SendWithoutDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int Serve(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = ParseOptions(args, error);
  if (!parsed) {
    std::fprintf(stderr, "kelpod-session: %s\n%s", error.c_str(), kUsage);
    return kUsageFault;
  }
  const SessionOptions& options = *parsed;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kDone;
  }

  SendWithoutDelay(1);
  Connection user(0, 1, std::chrono::seconds(options.idle_seconds),
                  static_cast<std::size_t>(options.packet_length), options.line_end);
  user.set_session_end(Connection::Clock::now() + std::chrono::seconds(options.session_seconds));
  // root is left before a word of the user's is read: the service's user
  // is the working directory's owner, or kelpod when that is root
  std::string as_root;
  if (!LeaveRoot("", options.directory.empty() ? "." : options.directory, as_root)) {
    return SetupFault(user, as_root);
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    return SetupFault(user, "cannot enter " + options.directory + ": " + std::strerror(errno));
  }
  int log = 2;
  if (options.log_file != "-") {
    log = OpenLogToWrite(options.log_file);
    if (log < 0) {
      return SetupFault(user, "cannot open the log " + options.log_file + ": " + std::strerror(errno));
    }
  }
  RunSettings run;
  run.program = options.program.empty() ? KelpodBesideUs() : options.program;
  run.run_limit = std::chrono::seconds(options.run_seconds);
  run.lock_limit = kLockLimit;
  if (access(run.program.c_str(), X_OK) != 0) {
    return SetupFault(user, "cannot run " + run.program + ": " + std::strerror(errno));
  }
  std::string no_lock;
  run.lock = OpenRunLock(no_lock);
  if (run.lock < 0) return SetupFault(user, no_lock);

  last_resort.log = log;
  std::snprintf(last_resort.line_end, sizeof last_resort.line_end, "%s", options.line_end.c_str());

  // the caller, from the command line or from the connection's first line,
  // which must come within its own time from the start
  std::string given = options.call;
  if (options.call_from_first_line) {
    // a person at a terminal is asked; a node sends the callsign unasked
    user.PutLine(kCallsignPrompt);
    user.Flush();
    switch (user.NextWithin(std::chrono::seconds(options.call_seconds))) {
      case Connection::Event::kLine: given = user.line(); break;
      case Connection::Event::kTooLong: given = "(a line too long)"; break;
      case Connection::Event::kEnd: return kDone;
      case Connection::Event::kIdle:
      case Connection::Event::kTimeUp:
        WriteLog(log, LogStamp() + " no callsign in " + std::to_string(options.call_seconds) + " s\n");
        user.PutLine(kIdleLine);
        user.Flush();
        return kDone;
    }
  }
  auto clean = CleanCallsign(given);
  if (!clean) {
    WriteLog(log, LogStamp() + " refused callsign " + LogQuoted(given) + "\n");
    user.PutLine(kRefused);
    user.Flush();
    return kRefusedCall;
  }
  const std::string call = *clean;
  std::snprintf(last_resort.call, sizeof last_resort.call, "%s", call.c_str());
  if (std::optional<int> refused = RefusedWhenFull(user, log, options, call)) return *refused;
  WriteLog(log, LogStamp() + " " + call + " connected\n");
  Answerer answerer(run, call, log);
  answerer.set_extensions(options.extensions);
  answerer.set_page_lines(options.page_lines);
  user.PutLine(Greeting(call));
  Session session(user, answerer, options);
  std::string why = session.Serve();
  WriteLog(log, LogStamp() + " " + call + " gone: " + why + "\n");
  return kDone;
}

}  // namespace
}  // namespace kelpod

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::PrepareSignalsForRuns();
  try {
    return kelpod::Serve(argc, argv);
  } catch (const std::bad_alloc&) {
    return kelpod::OutOfMemory();
  }
}
