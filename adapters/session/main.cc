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
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "answerer.h"
#include "callsign.h"
#include "connection.h"
#include "host/privileges.h"
#include "host/process.h"
#include "host/write_open.h"
#include "options.h"
#include "paging.h"
#include "program_path.h"
#include "quit_word.h"
#include "reply_text.h"
#include "runner.h"
#include "sysop_log.h"

namespace kelpod {
namespace {

// The session's own lines to the user.
constexpr std::string_view kPrompt = "97>";
constexpr std::string_view kRefused =
    "Sorry, callsign not accepted: it must be 1 to 6 letters and digits";
constexpr std::string_view kTooLong = "*** Line too long, ignored";
constexpr std::string_view kIdle = "*** Idle too long, disconnecting";
constexpr std::string_view kFarewell = "73, bye";

// The longest wait for the runs' lock: many runs' worth.
constexpr std::chrono::seconds kLockLimit{60};

enum ExitStatus { kDone = 0, kRefusedCall = 1, kSetupFault = 2, kUsageFault = 2 };

std::string Greeting(std::string_view call) {
  return "Hello " + std::string(call) + ", this is the Part 97 text server. ? for help, B to quit.";
}

// A line from the user, or another event of the connection, kept for later.
struct Input {
  Connection::Event event;
  std::string line;
};

// The user's next input: what is kept first, then the connection.
Input NextInput(Connection& user, std::deque<Input>& kept) {
  if (!kept.empty()) {
    Input next = std::move(kept.front());
    kept.pop_front();
    return next;
  }
  Connection::Event event = user.Next();
  return {event, event == Connection::Event::kLine ? user.line() : std::string()};
}

// Keeps every line that has come in and waits: a line typed ahead is a
// request of its own, never an answer to a prompt sent after it.
void KeepTypedAhead(Connection& user, std::deque<Input>& kept) {
  for (;;) {
    Connection::Event event = user.NextWaiting();
    if (event == Connection::Event::kIdle) return;
    kept.push_back({event, event == Connection::Event::kLine ? user.line() : std::string()});
    if (event == Connection::Event::kEnd) return;
  }
}

// Sends `answer` (in the reply file's form) in the host's form, `page_lines`
// lines at a time (0: all at once) with the prompt between the pages. An
// answer that a Ctrl-Z empties is no answer.
void SendAnswer(Connection& user, std::string_view answer, int page_lines,
                std::deque<Input>& kept) {
  ReplyText text(user.line_end());
  std::string out;
  text.Feed(answer, out);
  text.Finish(out);
  if (out.empty()) {
    ReplyText(user.line_end()).Feed(kNotAvailable, out);
  }
  std::vector<std::string_view> pages =
      requests::Pages(out, user.line_end(), static_cast<std::size_t>(page_lines));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    user.Put(pages[i]);
    if (i + 1 == pages.size()) break;
    KeepTypedAhead(user, kept);
    user.PutLine(requests::kMorePrompt);
    if (!user.Flush()) return;
    Connection::Event event = user.Next();
    if (event == Connection::Event::kLine) {
      requests::PromptAnswer says = requests::AnswerToPrompt(user.line());
      if (says == requests::PromptAnswer::kGoOn) continue;
      if (says == requests::PromptAnswer::kStop) return;
    }
    // anything else ends the reply and is what comes next; at the end of
    // the input, the lines typed ahead still are
    if (event != Connection::Event::kEnd) {
      kept.push_front({event, event == Connection::Event::kLine ? user.line() : std::string()});
    }
    return;
  }
}

// Tells the user and the sysop that the session cannot serve, and ends it.
int SetupFault(Connection& user, const std::string& what) {
  std::fprintf(stderr, "kelpod-session: %s\n", what.c_str());
  std::deque<Input> none;
  SendAnswer(user, kNotAvailable, 0, none);
  user.Flush();
  return kSetupFault;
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
  WriteLog(log, LogStamp() + " " + call + " connected\n");
  Answerer answerer(run, call, log);
  answerer.set_extensions(options.extensions);
  answerer.set_page_lines(options.page_lines);
  user.PutLine(Greeting(call));
  user.PutLine(kPrompt);
  user.Flush();

  std::string_view why = "end of input";
  std::deque<Input> kept;
  while (!user.broken()) {
    Input input = NextInput(user, kept);
    Connection::Event event = input.event;
    if (event == Connection::Event::kEnd) break;
    if (event == Connection::Event::kIdle) {
      user.PutLine(kIdle);
      user.Flush();
      why = "idle time-out";
      break;
    }
    if (event == Connection::Event::kTooLong) {
      user.PutLine(kTooLong);
    } else if (IsQuitWord(input.line)) {
      user.PutLine(kFarewell);
      user.Flush();
      why = "quit";
      break;
    } else if (std::string answer = answerer.Ask(input.line); !answer.empty()) {
      SendAnswer(user, answer, answerer.page_lines(), kept);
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
  kelpod::GuardStandardDescriptors();
  kelpod::PrepareSignalsForRuns();
  return kelpod::Serve(argc, argv);
}
