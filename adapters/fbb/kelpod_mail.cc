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
// addressed to the sender at their home BBS. FBB takes them in as soon as
// the server has ended.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "answerer.h"
#include "host/process.h"
#include "mail_in.h"
#include "mail_request.h"
#include "runner.h"
#include "settings.h"
#include "sysop_log.h"

namespace kelpod {
namespace {

constexpr char kName[] = "kelpod-mail";
// More of a message than its requests could ever need.
constexpr std::size_t kMessageCap = 64 * 1024;

constexpr char kUsage[] =
    "usage: kelpod-mail MESSAGE-FILE\n"
    "       kelpod-mail -h | --help\n"
    "The FBB server of Kelpod: FBB runs it with the file of a message sent to the\n"
    "server's name; each request in the message (its title, then one a line in\n"
    "its text) is answered by a message into FBB's MAIL.IN. See kelpod-mail(1).\n";

// Reads the message file's bytes (at most kMessageCap); on a failure,
// false, and `error` holds its errno.
bool ReadMessage(const char* path, std::string& bytes, int& error) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char chunk[8192];
  bool good = true;
  while (bytes.size() < kMessageCap) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      good = false;
    }
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  if (bytes.size() > kMessageCap) bytes.resize(kMessageCap);
  return good;
}

std::string Note(const std::string& server, std::string_view what) {
  std::string text(what);
  text += "\r\nPut a request in the title, such as 97.119, S, A 1, ? or I, and more in\r\n"
          "the text, one a line. Send ? to " +
          server + " for help.\r\n";
  return text;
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
  std::string bytes;
  int read_errno = 0;
  bool read = ReadMessage(argv[1], bytes, read_errno);
  unlink(argv[1]);
  if (!read) {
    Complain(kName, std::string("cannot read ") + argv[1] + ": " + std::strerror(read_errno));
    return 1;
  }

  FbbSettings settings = DefaultSettings(kName);
  RunSettings run;
  int log = -1;
  bool ready = PrepareRuns(kName, settings, run, log);
  if (log < 0) log = STDERR_FILENO;
  std::string import = ImportFile(settings);

  std::string why;
  auto request = ParseMailRequest(bytes, why);
  if (!request) {
    WriteLog(log, LogStamp() + " refused a message: " + why + "\n");
    return 0;
  }
  const std::string& to = request->sender;
  std::string shown_to = to + (request->route.empty() ? "" : " @ " + request->route);
  std::size_t asked = request->requests.size();
  std::size_t answered = asked < static_cast<std::size_t>(settings.requests)
                             ? asked
                             : static_cast<std::size_t>(settings.requests);
  WriteLog(log, LogStamp() + " message from " + shown_to + " to " + request->server + ": " +
                    std::to_string(asked) + " requests, " +
                    std::to_string(request->unreadable) + " lines not read\n");

  std::string messages;
  auto put = [&](std::string_view title, std::string_view text) {
    messages += MailMessage(to, request->route, request->server, title, text);
  };
  Answerer answerer(run, to, log);
  answerer.set_extensions(settings.extensions);
  for (std::size_t i = 0; i < answered; ++i) {
    const std::string& words = request->requests[i];
    put("Part 97: " + words, ready ? answerer.Ask(words) : std::string(kNotAvailable));
  }
  if (asked == 0 && request->unreadable == 0) {
    put("Part 97: no request", Note(request->server, "Your message held no request."));
  }
  if (request->unreadable > 0) {
    put("Part 97: lines not read",
        Note(request->server, std::to_string(request->unreadable) +
                                  " line(s) of your message were not read: a request is at most " +
                                  std::to_string(kRequestLineCap) +
                                  " characters\r\nof plain text."));
  }
  if (asked > answered) {
    put("Part 97: too many requests",
        Note(request->server, "Only the first " + std::to_string(answered) +
                                  " requests of a message are answered; " +
                                  std::to_string(asked - answered) + " more were not."));
  }
  if (!AppendToImport(import, messages, std::chrono::seconds(settings.timeout_seconds), why)) {
    Complain(kName, "the answers to " + shown_to + " are lost: " + why);
    WriteLog(log, LogStamp() + " answers to " + shown_to + " lost: " + why + "\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kelpod

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::PrepareSignalsForRuns();
  return kelpod::Serve(argc, argv);
}
