// kelpod-session end to end, with the real kelpod behind it: each session
// is held over a pipe and over loopback TCP (an inetd-style launch), and
// what the user receives is compared byte for byte with what the server
// itself answers to the same requests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Each TEST_P runs once per channel, on a fresh fixture and so on a fresh server_. Cases looped
// over inside one test share that tree, and their log entries add up.
class Session : public testing::TestWithParam<Channel> {
 protected:
  Conversation Talk(const std::vector<std::string>& more, const std::string& input,
                    bool keep_open = false) {
    return Converse(GetParam(), SessionArguments(server_, more), input, keep_open);
  }
  void ExpectStatus(const Conversation& talk, int status) {
    // Converse fills in the status only for a session it started itself; over loopback the session
    // belongs to the launcher.
    if (GetParam() == Channel::kPipes) {
      EXPECT_EQ(talk.status, status);
    }
  }
  ServerTree server_;
};

TEST_P(Session, AnswersEachLineAsTheServerDoesUntilAQuitWord) {
  // typed ahead, with every kind of line end, NULs, blank lines and a line
  // after the quit word that must not run
  std::string input =
      "97.119\r" "s\n" "\r\n" "   \r" "? \r\n" "i\r" "bogus words\r" "A 1\r"
      "9\0" "7.1\0" "01\r"s "97.3 more words\r" "bye\r" "97.5\r";
  // The s suffix keeps the NULs in the input, and the literal is split after \0 so that the digit
  // behind it does not join the escape. Ten lines precede the quit word, with \r\n ending one
  // line, not two. The session serves n0call-7 as N0CALL.
  Conversation talk = Talk({"-c", "n0call-7"}, input);
  std::string expected = Greeting("N0CALL") + kPrompt;
  // NULs drop out of a line: 9, NUL, 7.1, NUL, 01 is asked as 97.101. For the two blank lines
  // Reply returns nothing, which leaves the prompt alone.
  for (const char* line : {"97.119", "s", "", "   ", "? ", "i", "bogus words", "A 1", "97.101",
                           "97.3 more words"}) {
    expected += server_.Reply("N0CALL", line) + kPrompt;
  }
  expected += kFarewell;
  EXPECT_EQ(talk.out, expected);
  ExpectStatus(talk, 0);
  // pinned, so that the comparison above is not with nothing
  EXPECT_NE(talk.out.find("\r*** What?\r97 ? for help\r97>\r"), std::string::npos);
  EXPECT_NE(talk.out.find("(a) The first paragraph of 97.119.\r"), std::string::npos);

  std::string log = server_.Log();
  // Ten lines less the two blank ones, which start no run.
  EXPECT_EQ(CountOf(log, " exit 0 "), 8) << log;
  EXPECT_NE(log.find("N0CALL \"97.101\" exit 0 "), std::string::npos) << log;
  EXPECT_EQ(log.find("97.5"), std::string::npos) << log;
  EXPECT_NE(log.find("N0CALL gone: quit"), std::string::npos) << log;
  EXPECT_FALSE(server_.tree().Get("N0CALL.OUT")) << "the reply is taken out of the directory";
}

TEST_P(Session, TakesTheCallsignFromTheFirstLine) {
  // The \r\n after the callsign has to count as one line end; taken as two, it would add a blank
  // line's prompt to the output.
  Conversation talk = Talk({"-f"}, "n0call-15\r\n" "97.5\r" "Q\r");
  EXPECT_EQ(talk.out, kCallsignPrompt + Greeting("N0CALL") + kPrompt +
                          server_.Reply("N0CALL", "97.5") + kPrompt + kFarewell);
  ExpectStatus(talk, 0);
}

TEST_P(Session, RefusesABadCallsignAndRunsNothing) {
  struct Case {
    std::vector<std::string> options;
    std::string first_line;
  } cases[] = {
      {{"-c", "N0CALLX"}, ""},
      {{"-c", ""}, ""},
      {{"-c", "N0/CA"}, ""},
      {{"-f"}, "../X\r\n"},
      {{"-f"}, "-7\r\n"},
      {{"-f"}, "\r\n"},
      {{"-f"}, "N0 CALL\r"},
      {{"-f"}, std::string(300, 'K') + "\r"},
  };
  for (const Case& c : cases) {
    Conversation talk = Talk(c.options, c.first_line + "97.1\r");
    const bool asked = c.options[0] == "-f";
    EXPECT_EQ(talk.out, (asked ? kCallsignPrompt : "") + kRefused)
        << testing::PrintToString(c.options) << c.first_line;
    ExpectStatus(talk, 1);
  }
  std::string log = server_.Log();
  // One entry for each of the eight cases, which share this log.
  EXPECT_EQ(CountOf(log, " refused callsign "), 8) << log;
  EXPECT_EQ(log.find("97.1"), std::string::npos) << log;
}

TEST_P(Session, AFailureUnderTheTrapReachesTheSysopNotTheUser) {
  // the help text's directory is missing: the server's trap shows the
  // failure on its console, logs it and leaves an empty reply
  server_.PutBoth("KELPOD.CFG", "MISSING/\r\nPART97.TXT\r\n");
  // PutBoth changes the twin as well, so Reply for "i" runs under the same configuration as the
  // session.
  Conversation talk = Talk({"-c", "N0CALL"}, "?\r" "i\r" "Q\r");
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + kNotAvailable + kPrompt +
                          server_.Reply("N0CALL", "i") + kPrompt + kFarewell);
  EXPECT_NE(server_.tree().Get("ERROR.LOG").value_or("").find("# 76"), std::string::npos);
  std::string log = server_.Log();
  // The run exits 0 in spite of the failure, so its status does not show it; the user's
  // kNotAvailable has to come from the empty reply.
  EXPECT_NE(log.find("N0CALL \"?\" exit 0 "), std::string::npos) << log;
  EXPECT_NE(log.find("N0CALL console: \"Execution Error # 76  Path not found\""),
            std::string::npos)
      << log;
}

TEST_P(Session, EndsOnEveryQuitWord) {
  for (const char* word : {"B", "bye", "Q", "quit", " Quit "}) {
    // 97.3 follows each quit word; the check after the loop covers all five rounds.
    Conversation talk = Talk({"-c", "N0CALL"}, "97.1\r"s + word + "\r97.3\r");
    EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + server_.Reply("N0CALL", "97.1") + kPrompt +
                            kFarewell)
        << word;
  }
  EXPECT_EQ(server_.Log().find("97.3"), std::string::npos);
}

TEST_P(Session, HangsUpOnAnIdleUser) {
  // The input is kept open, so that the idle limit of 1 s ends the session and not the end of its
  // input.
  Conversation talk = Talk({"-c", "N0CALL", "-i", "1"}, "97.1\r", true);
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + server_.Reply("N0CALL", "97.1") + kPrompt +
                          kIdle);
  EXPECT_GE(talk.seconds, 1.0);
  EXPECT_LT(talk.seconds, 5.0);
  ExpectStatus(talk, 0);
}

TEST_P(Session, KillsARunThatTakesTooLong) {
  // exec puts sleep in the shell's place, so killing that one process ends the run; its 30 s far
  // outlast the limit of 1 s.
  server_.tree().Put("slow", "#!/bin/sh\nexec sleep 30\n");
  chmod(server_.tree().At("slow").c_str(), 0755);
  // Left over from before the run, this must neither reach the user as the answer to 97.1 nor stay
  // in the directory.
  server_.tree().Put("N0CALL.OUT", "an old reply\r\n");
  Conversation talk = Talk({"-c", "N0CALL", "-k", server_.tree().At("slow"), "-t", "1"},
                           "97.1\r" "Q\r");
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + kNotAvailable + kPrompt + kFarewell);
  EXPECT_GE(talk.seconds, 1.0);
  EXPECT_LT(talk.seconds, 5.0);
  EXPECT_NE(server_.Log().find("N0CALL \"97.1\" killed after 1 s "), std::string::npos);
  EXPECT_FALSE(server_.tree().Get("N0CALL.OUT"));
}

TEST_P(Session, ThrowsAwayALineOverTheCapWhole) {
  std::string longest = "97.1" + std::string(252, ' ');  // 256: just fits
  // The first line has 4 + 253 = 257 characters, one over the cap: it brings a single kTooLong and
  // no run. The line of 256 passes, and its trailing blanks do not change the answer from that of
  // plain 97.1.
  Conversation talk = Talk({"-c", "N0CALL"},
                           "97.3" + std::string(253, ' ') + "\r" + longest + "\r" + "Q\r");
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + kTooLong + kPrompt +
                          server_.Reply("N0CALL", "97.1") + kPrompt + kFarewell);
  EXPECT_EQ(server_.Log().find("97.3"), std::string::npos);
}

TEST_P(Session, SendsTheLineEndThatTheHostWants) {
  for (const char* end : {"\n", "\r\n"}) {
    std::string name = end == "\n"s ? "lf" : "crlf";
    Conversation talk = Talk({"-c", "N0CALL", "-e", name}, "97.1\r" "x\r" "b\r");
    // Swaps the final \r of a text for the wanted end. It reaches one line end only, so Reply,
    // with many, takes the end as an argument.
    auto with = [&](std::string line) { return line.substr(0, line.size() - 1) + end; };
    EXPECT_EQ(talk.out, with(Greeting("N0CALL")) + with(kPrompt) +
                            server_.Reply("N0CALL", "97.1", end) + with(kPrompt) +
                            server_.Reply("N0CALL", "x", end) + with(kPrompt) + with(kFarewell))
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(OverAPipeAndLoopbackTcp, Session,
                         testing::Values(Channel::kPipes, Channel::kLoopback),
                         [](const testing::TestParamInfo<Channel>& info) {
                           return info.param == Channel::kPipes ? "Pipe" : "Loopback";
                         });

TEST(SessionOnAPacketSocket, WritesNoMoreThanOnePacketAtATime) {
  ServerTree server;
  // A packet socket keeps the bounds of writes, so each entry of talk.writes is the size of one
  // write by the session; a pipe could join several.
  Conversation talk = Converse(Channel::kPacketSocket,
                               SessionArguments(server, {"-c", "N0CALL", "-p", "64"}),
                               "S\r" "97.119\r" "Q\r");
  EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + server.Reply("N0CALL", "S") + kPrompt +
                          server.Reply("N0CALL", "97.119") + kPrompt + kFarewell);
  ASSERT_GT(talk.writes.size(), 20u);
  // Four short packets are allowed for, to end the greeting, the two replies and the farewell: of
  // 25 writes, at least 21 must be the full 64 bytes.
  int full = 0;
  for (std::size_t size : talk.writes) {
    EXPECT_LE(size, 64u);
    full += size == 64;
  }
  // the packets are filled: only the last of each answer is short
  EXPECT_GE(full + 4, static_cast<int>(talk.writes.size()));
}

TEST(SessionSetup, TellsTheUserWhenItCannotServe) {
  ServerTree server;
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"-c", "N0CALL", "-d", server.tree().At("none")}, kNotAvailable, 2},
      {SessionArguments(server, {"-c", "N0CALL", "-k", server.tree().At("none")}), kNotAvailable, 2},
      {SessionArguments(server, {"-c", "N0CALL", "-l", server.tree().At("none/log")}),
       kNotAvailable, 2},
      {SessionArguments(server, {"-c", "N0CALL", "-p", "0"}), "", 2},
      {SessionArguments(server, {}), "", 2},
  };
  // A missing directory, server or log path reaches the user as kNotAvailable; a packet size of 0
  // or a missing callsign option sends nothing. Pipes are used because they give the status.
  for (const Case& c : cases) {
    Conversation talk = Converse(Channel::kPipes, c.arguments, "97.1\r");
    EXPECT_EQ(talk.out, c.out) << testing::PrintToString(c.arguments);
    EXPECT_EQ(talk.status, c.status);
  }
}

TEST(SessionLocking, TwoSessionsOfOneCallsignGetTheirOwnReplies) {
  ServerTree server;
  std::vector<std::string> sections = Sections();
  std::string input[2], expected[2];
  // The expected text is gathered before either session starts: Reply uses one N0CALL.OUT in the
  // twin, so its calls must not overlap.
  for (int who = 0; who < 2; ++who) {
    expected[who] = Greeting("N0CALL") + kPrompt;
    for (std::size_t n = 0; n < 40; ++n) {
      // Of the twenty sections, session 0 takes the even places and session 1 the odd: 97.1 and
      // 97.3 at n = 0, and again at n = 10. The two never ask for the same section, so a swapped
      // reply shows.
      const std::string& section = sections[(2 * n + who) % sections.size()];
      input[who] += section + "\r";
      expected[who] += server.Reply("N0CALL", section) + kPrompt;
    }
    input[who] += "q\r";
    expected[who] += kFarewell;
  }
  Conversation talk[2];
  std::vector<std::thread> sessions;
  for (int who = 0; who < 2; ++who) {
    sessions.emplace_back([&, who] {
      // 40 requests, more than the default rate of a minute allows
      talk[who] = Converse(Channel::kPipes, SessionArguments(server, {"-c", "N0CALL", "-r", "40"}),
                           input[who]);
    });
  }
  for (std::thread& session : sessions) session.join();
  EXPECT_EQ(talk[0].out, expected[0]);
  EXPECT_EQ(talk[1].out, expected[1]);
}

TEST(SessionLocking, ASessionKilledMidRunNeverMixesItsReplyIntoAnothers) {
  // One session of a callsign is killed while its run writes the reply
  // file, slowly; another session of the callsign asks meanwhile. Every
  // reply the second gets is the direct run's, byte for byte.
  ServerTree server;
  server.tree().Put("slow",
                    "#!/bin/sh\n"
                    "for n in 1 2 3 4 5 6 7 8 9 10; do echo cut $n >> N0CALL.OUT; sleep 0.01; done\n");
  ASSERT_EQ(chmod(server.tree().At("slow").c_str(), 0755), 0);
  // This is 97.119, while the killed session asks for 97.1 and its script writes "cut" lines, so
  // foreign bytes cannot pass for the right ones.
  const std::string ours = Sections().back();
  std::string expected = Greeting("N0CALL") + kPrompt;
  for (int n = 0; n < 3; ++n) expected += server.Reply("N0CALL", ours) + kPrompt;
  expected += kFarewell;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  for (int round = 0; round < 20; ++round) {
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    // in[1] stays open till after the kill, so that this session does not leave by itself at the
    // end of its input.
    pid_t killed = StartSession(
        SessionArguments(server, {"-c", "N0CALL", "-k", server.tree().At("slow")}), in[0], null);
    close(in[0]);
    SendAll(in[1], "97.1\r97.1\r97.1\r");
    // The script's pauses alone take 100 ms, and the kill comes after 5 to 11 ms, at a shifting
    // point: 5 ms in round 0, 11 in round 6, 5 again in round 7.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 7));
    kill(killed, SIGKILL);
    int status = 0;
    waitpid(killed, &status, 0);
    close(in[1]);
    Conversation talk = Converse(Channel::kPipes, SessionArguments(server, {"-c", "N0CALL"}),
                                 ours + "\r" + ours + "\r" + ours + "\rB\r");
    ASSERT_EQ(talk.out, expected) << "round " << round;
  }
  close(null);
}

}  // namespace
}  // namespace kelpod
