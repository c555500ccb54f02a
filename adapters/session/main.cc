// kelpod-session: serves one connection on standard input and output and
// runs the one-shot server once for each request line that the user types.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "callsign.h"
#include "connection.h"
#include "options.h"
#include "reply_text.h"
#include "request_arguments.h"
#include "runner.h"
#include "sysop_log.h"

namespace kelpod {
namespace {

// The session's own lines to the user.
constexpr std::string_view kPrompt = "97>";
constexpr std::string_view kRefused =
    "Sorry, callsign not accepted: it must be 1 to 6 letters and digits";
constexpr std::string_view kTooLong = "*** Line too long, ignored";
constexpr std::string_view kNoReply = "*** No reply to that request";
constexpr std::string_view kIdle = "*** Idle too long, disconnecting";
constexpr std::string_view kFarewell = "73, bye";
constexpr std::string_view kUnavailable = "*** Sorry, the Part 97 server is not available";

// The longest wait for the working directory's lock: many runs' worth.
constexpr std::chrono::seconds kLockLimit{60};

enum ExitStatus { kDone = 0, kRefusedCall = 1, kSetupFault = 2 };

std::string Greeting(std::string_view call) {
  return "Hello " + std::string(call) + ", this is the Part 97 text server. ? for help, B to quit.";
}

// A descriptor that is closed at the start (ax25d leaves standard error
// closed) would otherwise be handed to the first file opened, and log
// records would go to the user or nowhere.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

// The one-shot server beside this program, as it is installed.
std::string ProgramBesideUs(const char* argv0) {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length > 0) {
    self.resize(static_cast<std::size_t>(length));
  } else {
    self = argv0 ? argv0 : "";
  }
  std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? "./kelpod" : self.substr(0, slash + 1) + "kelpod";
}

// Tells the user and the sysop that the session cannot serve, and ends it.
int SetupFault(Connection& user, const std::string& what) {
  std::fprintf(stderr, "kelpod-session: %s\n", what.c_str());
  user.PutLine(kUnavailable);
  user.Flush();
  return kSetupFault;
}

// Sends the reply in `fd` (already out of the directory), or says that
// there is none.
void SendReply(Connection& user, int fd) {
  ReplyText text(user.line_end());
  bool any = false;
  if (fd >= 0) {
    char chunk[4096];
    std::string out;
    for (;;) {
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.clear();
      text.Feed(std::string_view(chunk, static_cast<std::size_t>(got)), out);
      any = any || !out.empty();
      user.Put(out);
      if (text.ended()) break;
    }
    out.clear();
    text.Finish(out);
    user.Put(out);
    close(fd);
  }
  if (!any) user.PutLine(kNoReply);
}

int Serve(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = ParseOptions(args, error);
  if (!parsed) {
    std::fprintf(stderr, "kelpod-session: %s\n%s", error.c_str(), kUsage);
    return kSetupFault;
  }
  const SessionOptions& options = *parsed;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kDone;
  }

  Connection user(0, 1, std::chrono::seconds(options.idle_seconds),
                  static_cast<std::size_t>(options.packet_length), options.line_end);
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    return SetupFault(user, "cannot enter " + options.directory + ": " + std::strerror(errno));
  }
  int log = 2;
  if (options.log_file != "-") {
    log = open(options.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) {
      return SetupFault(user, "cannot open the log " + options.log_file + ": " + std::strerror(errno));
    }
  }
  RunSettings run;
  run.program = options.program.empty() ? ProgramBesideUs(argv[0]) : options.program;
  run.run_limit = std::chrono::seconds(options.run_seconds);
  run.lock_limit = kLockLimit;
  if (access(run.program.c_str(), X_OK) != 0) {
    return SetupFault(user, "cannot run " + run.program + ": " + std::strerror(errno));
  }
  run.directory_lock = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (run.directory_lock < 0) {
    return SetupFault(user, std::string("cannot open the working directory: ") + std::strerror(errno));
  }

  // the caller, from the command line or from the connection's first line
  std::string given = options.call;
  if (options.call_from_first_line) {
    switch (user.Next()) {
      case Connection::Event::kLine: given = user.line(); break;
      case Connection::Event::kTooLong: given = "(a line too long)"; break;
      case Connection::Event::kEnd: return kDone;
      case Connection::Event::kIdle:
        user.PutLine(kIdle);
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
  const std::string reply_name = call + ".OUT";
  WriteLog(log, LogStamp() + " " + call + " connected\n");
  user.PutLine(Greeting(call));
  user.PutLine(kPrompt);
  user.Flush();

  std::string_view why = "end of input";
  while (!user.broken()) {
    Connection::Event event = user.Next();
    if (event == Connection::Event::kEnd) break;
    if (event == Connection::Event::kIdle) {
      user.PutLine(kIdle);
      user.Flush();
      why = "idle time-out";
      break;
    }
    if (event == Connection::Event::kTooLong) {
      user.PutLine(kTooLong);
    } else if (IsQuitWord(user.line())) {
      user.PutLine(kFarewell);
      user.Flush();
      why = "quit";
      break;
    } else if (std::vector<std::string> arguments = RequestArguments(call, user.line());
               !arguments.empty()) {
      RunOutcome outcome = RunRequest(run, arguments, reply_name);
      WriteLog(log, RequestRecord(LogStamp(), call, user.line(), outcome, options.run_seconds));
      SendReply(user, outcome.reply);
    }
    user.PutLine(kPrompt);
    user.Flush();
  }
  if (user.broken()) why = "connection lost";
  WriteLog(log, LogStamp() + " " + call + " gone: " + std::string(why) + "\n");
  return kDone;
}

}  // namespace
}  // namespace kelpod

int main(int argc, char** argv) {
  kelpod::OpenStandardDescriptors();
  // a user who hangs up makes a write fail, not the session die unlogged
  signal(SIGPIPE, SIG_IGN);
  // Ignored and blocked signals outlive exec: a launcher that ignores
  // SIGCHLD would leave no exit status to wait for, one that blocks SIGALRM
  // would make a wait for the lock endless. Runs are waited for with
  // sigtimedwait, so SIGCHLD is blocked and nothing else.
  signal(SIGCHLD, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_SETMASK, &child, nullptr);
  return kelpod::Serve(argc, argv);
}
