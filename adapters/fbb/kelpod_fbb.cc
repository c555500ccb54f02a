// kelpod-fbb: the LinFBB "PG" program that puts Kelpod on a BBS prompt.
//
// FBB runs every program of its pg directory through /bin/sh as
//   ./97 CALL-SSID LEVEL FLAGS RECORD WORD...
// with the user's words unquoted: a user can run commands on the BBS host
// before this program even starts. kelpod-mail, the FBB server, is the way
// to serve an FBB BBS; this program is for a BBS whose every user may be
// trusted with a shell.
//
// Started as root (a stock xfbbd runs as root), it first becomes the
// service's user (the settings' user, else the working directory's owner,
// else kelpod), and serves nothing when it cannot. For each call: the
// callsign loses its SSID and must be 1 to 6 letters and digits (it names
// the reply file); the words are answered as every adapter answers them
// (kelpod run with an argument vector in the working directory, under its
// lock); the answer goes to standard output with "$"
// and "%" doubled, since FBB would read them as its own variables. The
// user always gets an answer: kelpod's reply, or the one "not available"
// line. Since brackets are the shell's, the words "97.119 b 3" ask for
// the paragraph 97.119(b)(3). The exit status is 0 (back to the BBS prompt), except for a bad
// command line typed by hand (2).

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "answerer.h"
#include "host/descriptors.h"
#include "host/process.h"
#include "callsign.h"
#include "host/privileges.h"
#include "pg_words.h"
#include "runner.h"
#include "settings.h"

namespace kelpod {
namespace {

constexpr char kName[] = "kelpod-fbb";
constexpr std::string_view kBadCallsign =
    "Sorry, the Part 97 server needs a callsign of 1 to 6 letters and digits.\r\n";
constexpr char kUsage[] =
    "usage: kelpod-fbb CALL-SSID LEVEL FLAGS RECORD [WORD...]\n"
    "       kelpod-fbb -h | --help\n"
    "The LinFBB PG program: FBB runs it for the command 97 with the user's words.\n"
    "FBB passes those words through /bin/sh, so any user can run commands on this\n"
    "host: serve an FBB BBS with kelpod-mail instead, and use this program only\n"
    "where every user may be trusted with a shell.\n"
    "Brackets are the shell's too: 97 97.119(b) is a syntax error there, and FBB\n"
    "disconnects the user. Ask for a paragraph with the markers as words of their\n"
    "own instead: 97 97.119 b 3 is 97.119(b)(3). See kelpod-fbb(1).\n";

void Send(std::string_view bytes) {
  if (int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
    Complain(kName, std::string("cannot send the reply: ") + std::strerror(error));
  }
}

// The answer as FBB must get it: "$" and "%" doubled.
void SendAnswer(std::string_view answer) {
  std::string out;
  out.reserve(answer.size() + answer.size() / 16);
  for (char c : answer) {
    out += c;
    if (c == '$' || c == '%') out += c;
  }
  Send(out);
}

int Serve(int argc, char** argv) {
  std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first.size() > 1 && first[0] == '-') {
    std::fprintf(stderr, "kelpod-fbb: unknown option: %s\n%s", argv[1], kUsage);
    return 2;
  }
  // root is left before a word of the user's is looked at
  FbbSettings settings = DefaultSettings(kName);
  RunSettings run;
  int log = -1;
  std::string why;
  bool have_settings = ReadFbbSettings(kName, settings);
  if (!LeaveRoot(settings.user, settings.workdir, why)) {
    Complain(kName, why);
    SendAnswer(kNotAvailable);
    return 0;
  }
  auto call = CleanCallsign(first);
  if (!call) {
    Send(kBadCallsign);
    return 0;
  }
  if (!have_settings || !PrepareRuns(kName, settings, run, log)) {
    SendAnswer(kNotAvailable);
    return 0;
  }
  std::string words = PgRequest(std::vector<std::string_view>(argv + std::min(argc, 5), argv + argc));
  Answerer answerer(run, *call, log);
  answerer.set_extensions(settings.extensions);
  // "97" alone is kelpod's own empty request: its "What?" reply
  std::string answer =
      words.find_first_not_of(' ') == std::string::npos ? answerer.Run({"@" + *call, "*"}, words)
                                                        : answerer.Ask(words);
  SendAnswer(answer);
  return 0;
}

}  // namespace
}  // namespace kelpod

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  kelpod::PrepareSignalsForRuns();
  return kelpod::Serve(argc, argv);
}
