// The limits of kelpod-session, each over loopback TCP as a node's
// application port reaches it: the time to send the callsign, the idle time
// counted from whole lines, the session's length, the sessions at once of
// one callsign and in all, the requests of a minute and the bytes of a
// session; and an address-space limit too low to serve.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends bytes that end no line, one every `gap` seconds, until the session
// ends (true) or `seconds` pass; what came meanwhile is added to `into`.
bool Trickle(Live& user, const std::string& bytes, double gap, double seconds, std::string& into) {
  Clock::time_point start = Clock::now();
  for (std::size_t n = 0; Since(start) < seconds && !user.ended(); ++n) {
    user.Send(std::string(1, bytes[n % bytes.size()]));
    into += user.Read("", gap);
  }
  return user.ended();
}

// A session of its own over loopback TCP, in the working directory given.
std::unique_ptr<Live> Connect(const ServerTree& server, const std::vector<std::string>& more) {
  return std::make_unique<Live>(Channel::kLoopback, SessionArguments(server, more));
}

TEST(SessionLimits, TheCallsignMustComeWithinItsTimeFromTheStart) {
  ServerTree server;
  Live user(Channel::kLoopback, SessionArguments(server, {"-f", "-g", "2", "-i", "60"}));
  std::string got;
  Clock::time_point start = Clock::now();
  // a letter every half second never ends the line
  EXPECT_TRUE(Trickle(user, "N0CALL", 0.5, 10, got));
  EXPECT_LT(Since(start), 5.0);
  EXPECT_EQ(got, kCallsignPrompt + kIdle);
  EXPECT_NE(server.Log().find("no callsign in 2 s"), std::string::npos) << server.Log();
}

TEST(SessionLimits, IdleTimeCountsFromTheLastWholeLineNotFromAnyByte) {
  ServerTree server;
  Live user(Channel::kLoopback, SessionArguments(server, {"-c", "N0CALL", "-i", "2"}));
  ASSERT_EQ(user.Read(kPrompt), Greeting("N0CALL") + kPrompt);
  // a whole line keeps the session; then NUL bytes and an unended line do not
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  user.Send("\r");
  ASSERT_EQ(user.Read(kPrompt), kPrompt);
  std::string got;
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(Trickle(user, std::string("\0\0\0979", 6), 0.4, 10, got));
  EXPECT_LT(Since(start), 5.0);
  EXPECT_EQ(got, kIdle);
  EXPECT_NE(server.Log().find("N0CALL gone: idle time-out"), std::string::npos) << server.Log();
}

TEST(SessionLimits, ASessionEndsAtItsTimeHoweverBusy) {
  ServerTree server;
  Live user(Channel::kLoopback,
            SessionArguments(server, {"-c", "N0CALL", "-T", "2", "-r", "1000", "-b", "65536"}));
  ASSERT_EQ(user.Read(kPrompt), Greeting("N0CALL") + kPrompt);
  const std::string reply = server.Reply("N0CALL", "97.1") + kPrompt;
  const std::string time_up = "*** Session time is up, disconnecting\r";
  Clock::time_point start = Clock::now();
  std::string got;
  while (Since(start) < 10) {
    user.Send("97.1\r");
    got = user.Read(kPrompt, 2);
    if (got != reply) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The time may run out while a reply is on its way: the notice comes
  // last, and whatever came with it is whole replies.
  ASSERT_GE(got.size(), time_up.size()) << got;
  EXPECT_EQ(got.substr(got.size() - time_up.size()), time_up);
  std::string before = got.substr(0, got.size() - time_up.size());
  while (before.compare(0, reply.size(), reply) == 0 && !before.empty()) before.erase(0, reply.size());
  EXPECT_EQ(before, "");
  EXPECT_LT(Since(start), 4.0);
  EXPECT_EQ(user.Read(""), "");
  EXPECT_NE(server.Log().find("N0CALL gone: session time"), std::string::npos) << server.Log();
}

TEST(SessionLimits, SessionsAtOnceAreCappedPerCallsignAndInAll) {
  ServerTree server;
  const std::vector<std::string> limits = {"-f", "-s", "2", "-S", "3"};
  auto greeted = [](Live& user, const std::string& call) {
    user.Send(call + "-1\r\n");
    return user.Read(kPrompt) == kCallsignPrompt + Greeting(call) + kPrompt;
  };
  std::unique_ptr<Live> first = Connect(server, limits), second = Connect(server, limits);
  ASSERT_TRUE(greeted(*first, "N0CALL"));
  ASSERT_TRUE(greeted(*second, "N0CALL"));
  std::unique_ptr<Live> third = Connect(server, limits);
  third->Send("N0CALL-2\r");
  EXPECT_EQ(third->Read(""),
            kCallsignPrompt + "Sorry, N0CALL already has 2 sessions here; try again later\r");
  std::unique_ptr<Live> other = Connect(server, limits);
  ASSERT_TRUE(greeted(*other, "W1AW"));
  std::unique_ptr<Live> fourth = Connect(server, limits);
  fourth->Send("K1ABC\r");
  EXPECT_EQ(fourth->Read(""), kCallsignPrompt + "Sorry, all 3 sessions are in use; try again later\r");
  // a place is free again as soon as its session has gone
  first->Send("B\r");
  EXPECT_EQ(first->Read(""), kFarewell);
  bool served = false;
  for (int tries = 0; tries < 50 && !served; ++tries) {
    std::unique_ptr<Live> again = Connect(server, limits);
    served = greeted(*again, "N0CALL");
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served);
  std::string log = server.Log();
  EXPECT_NE(log.find("N0CALL refused: 2 sessions of the callsign already"), std::string::npos) << log;
  EXPECT_NE(log.find("K1ABC refused: 3 sessions already"), std::string::npos) << log;
}

TEST(SessionLimits, RequestsBeyondTheRateOfAMinuteAreNotAnsweredAndTheSessionGoesOn) {
  ServerTree server;
  Live user(Channel::kLoopback, SessionArguments(server, {"-c", "N0CALL", "-r", "3"}));
  const std::string too_fast = "*** Not answered: at most 3 requests a minute\r";
  std::string expected = Greeting("N0CALL") + kPrompt;
  for (const char* section : {"97.1", "97.3", "97.5"}) expected += server.Reply("N0CALL", section) + kPrompt;
  // empty lines and the quit word are no requests
  expected += kPrompt + too_fast + kPrompt + too_fast + kPrompt + kFarewell;
  user.Send("97.1\r97.3\r97.5\r\r97.7\r97.9\rQUIT\r");
  EXPECT_EQ(user.Read(""), expected);
}

TEST(SessionLimits, AReplyBeyondTheSessionsBytesIsNotSentAndTheSessionEnds) {
  ServerTree server;
  Live user(Channel::kLoopback, SessionArguments(server, {"-c", "N0CALL", "-b", "1"}));
  std::string expected = Greeting("N0CALL") + kPrompt;
  std::string input;
  for (const std::string& section : Sections()) {
    input += section + "\r";
    std::string reply = server.Reply("N0CALL", section);
    if (expected.size() + reply.size() > 1024) break;
    expected += reply + kPrompt;
  }
  ASSERT_LT(expected.size(), 1024u);
  expected += "*** Not sent: this session has had its 1 KB; disconnecting\r";
  user.Send(input);
  EXPECT_EQ(user.Read(""), expected);
  EXPECT_NE(server.Log().find("N0CALL gone: byte limit"), std::string::npos) << server.Log();
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define KELPOD_NO_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define KELPOD_NO_SHADOW_MEMORY 1
#endif
#endif

// Under every address-space limit, from one too low to start the program
// to one that serves a long section, the session serves the reply whole or
// gives the not-available line: when kelpod could not run, and as its last
// words when its own memory ran out, logged (or, before the greeting, as its
// only line). It never dies of a signal.
TEST(SessionLimits, TooLittleMemoryEndsTheSessionWithTheNotAvailableLine) {
#ifndef KELPOD_NO_SHADOW_MEMORY
  GTEST_SKIP() << "an address sanitizer's shadow memory needs more address space than any limit here";
#else
  ServerTree server;
  std::string text = "97.1 Basis and purpose.\r\n\r\n";
  while (text.size() < 30000) text += "(a) The service is for the amateur.\r\n";
  server.PutBoth("P97/PART97.TXT", text);
  std::vector<std::string> arguments =
      SessionArguments(server, {"-c", "N0CALL", "-l", "-"});
  std::vector<char*> argv;
  std::string program = KELPOD_SESSION_BINARY;
  argv.push_back(program.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string greeted = Greeting("N0CALL") + kPrompt;
  const std::string served = greeted + server.Reply("N0CALL", "97.1") + kPrompt;
  const std::string not_run = greeted + kNotAvailable + kPrompt;
  const std::string short_of_memory = greeted + kNotAvailable;
  int felt = 0;
  for (rlim_t kilobytes = 1024; kilobytes <= 8192; kilobytes += 16) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    int in[2], out[2], log[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(log[1], 2);
      rlimit limit{kilobytes << 10, kilobytes << 10};
      setrlimit(RLIMIT_AS, &limit);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(log[1]);
    SendAll(in[1], "97.1\r");
    close(in[1]);
    std::string got, logged;
    ReadUntil(out[0], got, "", 20);
    ReadUntil(log[0], logged, "", 20);
    close(out[0]);
    close(log[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // a limit below what the program's image needs ends the exec itself
    // (a SIGSEGV from the kernel, before the program ran at all)
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV && got.empty() && logged.empty()) continue;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << ": " << got;
    if (WEXITSTATUS(status) == 127 || got == served || got == not_run) continue;
    // short of memory before the greeting (the log not yet open): one line
    if (got == kNotAvailable) continue;
    EXPECT_EQ(got, short_of_memory);
    EXPECT_NE(logged.find("N0CALL gone: out of memory"), std::string::npos) << logged;
    ++felt;
  }
  EXPECT_GT(felt, 0) << "no limit left the session itself short of memory";
#endif
}

}  // namespace
}  // namespace kelpod
