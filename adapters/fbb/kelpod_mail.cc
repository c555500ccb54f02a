// kelpod-mail: Kelpod as an FBB server, answering requests by mail.
//
// FBB runs a server for each message sent to the server's name (a
// "server =" line of fbb.conf) as
//   cd SERVERDIR ; ./kelpod-mail DATADIR/l_servNN.in
// where the one argument is a file that holds the message; no word of the
// user's is on that line. This program reads the message, removes the file
// (FBB leaves that to its server), answers each request in it (the title,
// then each line of the text, 10 at most) as every adapter answers them,
// and puts one message for each answer into FBB's import file MAIL.IN,
// addressed to the sender at their home BBS. A message that looks like an
// answer (a title of ours, a sender that is this BBS, a server or on the
// sysop's list) gets none, no sender has more than so many in an hour, and
// all the answers to one message share one time. FBB takes them in as soon as
// the server has ended. Started as root (a stock xfbbd runs as root), it
// keeps root only for FBB's own files (the message file, MAIL.IN and its
// lock): the message is read and answered by a child that has become the
// service's user (the settings' user, else the working directory's owner,
// else kelpod) and hands back the finished messages; when it cannot leave
// root, the message is not read.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_ledger.h"
#include "answerer.h"
#include "host/descriptors.h"
#include "host/privileges.h"
#include "host/process.h"
#include "mail_in.h"
#include "mail_request.h"
#include "runner.h"
#include "settings.h"
#include "sysop_log.h"

namespace kelpod {
namespace {

constexpr char kName[] = "kelpod-mail";

constexpr char kUsage[] =
    "usage: kelpod-mail MESSAGE-FILE\n"
    "       kelpod-mail -h | --help\n"
    "The FBB server of Kelpod: FBB runs it with the file of a message sent to the\n"
    "server's name; each request in the message (its title, then one a line in\n"
    "its text) is answered by a message into FBB's MAIL.IN. See kelpod-mail(1).\n";

// Reads the message file's bytes (its whole lines within kMessageCap) from
// `fd`, which it closes; on a failure, false, and `error` holds its errno.
bool ReadMessage(int fd, std::string& bytes, int& error) {
  // a byte past the cap tells that the message goes on beyond it
  error = ReadAll(fd, bytes, kMessageCap + 1);
  close(fd);
  bytes.resize(WithinMessageCap(bytes).size());
  return error == 0;
}

// The most requests left unanswered that a note names one by one.
constexpr std::size_t kMostNamedLeft = 20;

std::string Note(const std::string& server, std::string_view what) {
  std::string text(what);
  text += "\r\nPut a request in the title, such as 97.119, S, A 1, ? or I, and more in\r\n"
          "the text, one a line. Send ? to " +
          server + " for help.\r\n";
  return text;
}

// What the answers to one message are for MAIL.IN: its messages, and
// whom they go to, as the log shows them.
struct Answered {
  std::string to;
  std::string messages;  // none for a message that gets no answer
};

// Everything that reads the message, as the service's user: the answers
// to the message in the file `message` (open, `path` its name). Null when
// the service cannot go on (reported on standard error).
std::optional<Answered> Answers(FbbSettings& settings, bool have_settings,
                                const FbbIdentity& identity, const char* path, int message) {
  std::string why;
  if (!LeaveRoot(settings.user, settings.workdir, why)) {
    Complain(kName, why + "; the message from " + path + " is not read");
    return std::nullopt;
  }
  std::string bytes;
  int read_errno = 0;
  if (!ReadMessage(message, bytes, read_errno)) {
    Complain(kName, std::string("cannot read ") + path + ": " + std::strerror(read_errno));
    return std::nullopt;
  }
  RunSettings run;
  int log = -1;
  bool ready = have_settings && PrepareRuns(kName, settings, run, log);
  if (log < 0) log = STDERR_FILENO;

  auto request = ParseMailRequest(bytes, why, identity.callsign);
  if (!request) {
    WriteLog(log, LogStamp() + " refused a message: " + why + "\n");
    return Answered{};
  }
  const std::string& to = request->sender;
  std::string shown_to = to + (request->route.empty() ? "" : " @ " + request->route);
  std::vector<std::string> own = identity.servers;
  own.push_back(request->server);
  if (!identity.callsign.empty()) own.push_back(identity.callsign);
  if (std::string refused = AnswerRefused(*request, own, settings.never); !refused.empty()) {
    WriteLog(log, LogStamp() + " not answered: the message from " + shown_to + " titled " +
                      LogQuoted(request->title) + ": " + refused + "\n");
    return Answered{};
  }
  std::size_t asked = request->requests.size();
  std::size_t answered = asked < static_cast<std::size_t>(settings.requests)
                             ? asked
                             : static_cast<std::size_t>(settings.requests);
  WriteLog(log, LogStamp() + " message from " + shown_to + " to " + request->server + ": " +
                    std::to_string(asked) + " requests, " +
                    std::to_string(request->unreadable) + " lines not read\n");

  // the notes that go with the answers, each a message of its own
  std::vector<std::pair<std::string, std::string>> notes;
  if (asked == 0 && request->unreadable == 0) {
    notes.emplace_back("Part 97: no request", Note(request->server, "Your message held no request."));
  }
  if (request->unreadable > 0) {
    notes.emplace_back(
        "Part 97: lines not read",
        Note(request->server, std::to_string(request->unreadable) +
                                  " line(s) of your message were not read: a request is at most " +
                                  std::to_string(kRequestLineCap) + " characters\r\nof plain text."));
  }
  if (asked > answered) {
    // the requests left, so that the user can send them again
    std::string left = "Only the first " + std::to_string(answered) +
                       " requests of a message are answered; these were not:";
    std::size_t named = 0;
    for (std::size_t i = answered; i < asked && named < kMostNamedLeft; ++i, ++named) {
      left += "\r\n  " + request->requests[i];
    }
    if (asked - answered > named) {
      left += "\r\n  and " + std::to_string(asked - answered - named) + " more";
    }
    notes.emplace_back("Part 97: too many requests", Note(request->server, left));
  }
  // no sender has more than so many answers in an hour
  std::size_t planned = answered + notes.size();
  int allowed = TakeAnswers(kLedgerFile, to, std::time(nullptr), settings.hourly,
                            static_cast<int>(planned));
  if (allowed < 0) {
    WriteLog(log, LogStamp() + " cannot keep the count of answers in " + kLedgerFile + ": " +
                      std::strerror(errno) + "\n");
    allowed = static_cast<int>(planned);
  } else if (static_cast<std::size_t>(allowed) < planned) {
    WriteLog(log, LogStamp() + " " + to + " has had " + std::to_string(settings.hourly) +
                      " answers within the hour: " + std::to_string(planned - allowed) + " of " +
                      std::to_string(planned) + " not sent\n");
  }
  std::size_t left = static_cast<std::size_t>(allowed);

  std::string messages;
  auto put = [&](std::string_view title, std::string_view text) {
    messages += MailMessage(to, request->route, request->server, title, text);
  };
  // one time for the whole message: after it, or after the first answer
  // that was not available (the working directory locked, kelpod too
  // slow), the rest are not available at once, so that FBB, which waits
  // for its server, holds its users no longer
  Answerer answerer(run, to, log);
  answerer.set_extensions(settings.extensions);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.budget_seconds);
  bool refused = !ready;
  for (std::size_t i = 0; i < answered && left > 0; ++i, --left) {
    const std::string& words = request->requests[i];
    std::string answer(kNotAvailable);
    if (!refused && std::chrono::steady_clock::now() < deadline) {
      answer = answerer.Ask(words);
      refused = (answer == kNotAvailable);
    }
    put("Part 97: " + words, answer);
  }
  for (std::size_t i = 0; i < notes.size() && left > 0; ++i, --left) {
    put(notes[i].first, notes[i].second);
  }
  return Answered{shown_to, messages};
}

// Answers() in a child process, which leaves root when this one runs as
// root: this one keeps only what FBB's own files need, and takes the
// child's answers whole or not at all. They come through a pipe as the
// recipient, a line feed (which no recipient holds), then the messages.
std::optional<Answered> AnswersFromChild(FbbSettings& settings, bool have_settings,
                                         const FbbIdentity& identity, const char* path,
                                         int message) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    Complain(kName, std::string("cannot make a pipe: ") + std::strerror(errno));
    return std::nullopt;
  }
  pid_t child = fork();
  if (child < 0) {
    Complain(kName, std::string("cannot fork: ") + std::strerror(errno));
    return std::nullopt;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    std::optional<Answered> answered = Answers(settings, have_settings, identity, path, message);
    if (!answered) _exit(1);
    std::string bytes = answered->to + "\n" + answered->messages;
    _exit(WriteAll(pipe_ends[1], bytes) == 0 ? 0 : 1);
  }
  close(pipe_ends[1]);
  close(message);
  std::string bytes;
  int read_error = ReadAll(pipe_ends[0], bytes);
  close(pipe_ends[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  std::size_t end = bytes.find('\n');
  if (read_error != 0 || waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      end == std::string::npos) {
    return std::nullopt;
  }
  return Answered{bytes.substr(0, end), bytes.substr(end + 1)};
}

int Serve(int argc, char** argv) {
  std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || first.empty() || (first.size() > 1 && first[0] == '-')) {
    std::fprintf(stderr, "kelpod-mail: %s\n%s",
                 argc != 2 ? "one message file expected" : "unknown option", kUsage);
    return 2;
  }
  // As FBB's user: the message file opened and removed, the settings and
  // FBB's import file found, and at the end the answers put into it.
  int message = open(argv[1], O_RDONLY | O_CLOEXEC);
  int open_errno = errno;
  unlink(argv[1]);
  if (message < 0) {
    Complain(kName, std::string("cannot read ") + argv[1] + ": " + std::strerror(open_errno));
    return 1;
  }
  FbbSettings settings = DefaultSettings(kName);
  bool have_settings = ReadFbbSettings(kName, settings);
  std::string import = ImportFile(settings);

  FbbIdentity identity = ReadFbbIdentity();
  std::optional<Answered> answered =
      AnswersFromChild(settings, have_settings, identity, argv[1], message);
  if (!answered) return 1;
  std::string why;
  switch (AppendToImport(import, answered->messages,
                         std::chrono::seconds(settings.timeout_seconds), why)) {
    case Delivery::kPut: return 0;
    case Delivery::kSpooled:
      if (!answered->messages.empty()) {
        Complain(kName, "the answers to " + answered->to + " wait beside " + import +
                            " for the next run: " + why);
      }
      return 0;
    case Delivery::kLost:
      Complain(kName, "the answers to " + answered->to + " are lost: " + why);
      return 1;
  }
  return 1;
}

}  // namespace
}  // namespace kelpod

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::PrepareSignalsForRuns();
  return kelpod::Serve(argc, argv);
}
