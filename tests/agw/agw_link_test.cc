// kelpod-agw's handling of links, tested against a fake TNC that a test
// drives frame by frame: registration, sessions whose answers come back in
// frames of at most PACLEN bytes, byte for byte what kelpod-session gives
// directly; several links at once; frames for other stations; the user who
// drops a link; the wait for the last frames before a disconnect; a TNC
// that goes away or lies; and the end on SIGTERM. kelpod-agw and its
// sessions are the built programs, in a fresh working directory.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_tnc.h"
#include "session_harness.h"

namespace kelpod::agw {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kStation = "N0CALL-7";
constexpr long kServiceUser = 65534;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::size_t Times(const std::string& text, const std::string& words) {
  std::size_t count = 0;
  for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++count;
  return count;
}

// Something kelpod-agw should bring about, waited for with patience.
template <typename Done>
bool Eventually(Done done, double seconds = kPatience) {
  Clock::time_point end = Clock::now() + std::chrono::seconds(static_cast<int>(seconds));
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::function<bool(const Frame&)> Of(char kind, const std::string& to) {
  return [kind, to](const Frame& frame) { return frame.kind == kind && frame.to == to; };
}

class AgwLinks : public ::testing::Test {
 protected:
  AgwLinks() = default;
  // The TNC on a Unix socket in the working directory, not on TCP.
  explicit AgwLinks(const char* socket_name)
      : socket_(server_.tree().At(socket_name)), tnc_(FakeTnc(socket_)) {}

  void SetUp() override {
    if (geteuid() == 0 && !UserMayRun(KELPOD_SESSION_BINARY, kServiceUser)) {
      GTEST_SKIP() << "user " << kServiceUser << " cannot run the built kelpod-session";
    }
  }

  void TearDown() override { Stop(); }

  // Ends kelpod-agw, and begins its log anew for the next case.
  void Stop() {
    if (agw_ > 0) {
      kill(agw_, SIGKILL);
      waitpid(agw_, nullptr, 0);
    }
    agw_ = -1;
    unlink(server_.tree().At("kelpod-agw.log").c_str());
  }

  // Starts kelpod-agw on the fake TNC with `more` options (before `--`)
  // and `session` options for every session.
  void Start(const std::vector<std::string>& more = {}, const std::vector<std::string>& session = {}) {
    std::vector<std::string> argv = {KELPOD_AGW_BINARY, "-c", kStation, "-d", server_.path(),
                                     "-s", session_program_, "-p", std::to_string(paclen_)};
    if (socket_.empty()) {
      argv.insert(argv.end(), {"-a", "127.0.0.1", "-n", std::to_string(tnc_.port())});
    } else {
      argv.insert(argv.end(), {"-u", socket_});
    }
    argv.insert(argv.end(), more.begin(), more.end());
    argv.insert(argv.end(), {"--", "-k", ServerProgram()});
    argv.insert(argv.end(), session.begin(), session.end());
    std::vector<char*> args;
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    agw_ = fork();
    if (agw_ == 0) {
      int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, 0);
      if (limit_memory_) {
        rlimit memory{limit_memory_, limit_memory_};
        setrlimit(RLIMIT_AS, &memory);
      }
      execv(args[0], args.data());
      _exit(127);
    }
  }

  // Starts kelpod-agw and grants its registration.
  void StartRegistered(const std::vector<std::string>& more = {},
                       const std::vector<std::string>& session = {}) {
    Start(more, session);
    ASSERT_TRUE(tnc_.Register(kStation));
    ASSERT_TRUE(LogShows("serving " + kStation));
  }

  std::string Log() const { return server_.tree().Get("kelpod-agw.log").value_or(""); }
  bool LogShows(const std::string& words, std::size_t times = 1) const {
    return Eventually([&] { return Times(Log(), words) >= times; });
  }

  // The session's own process, as its record of the connection names it
  // (the session names the caller without the SSID).
  pid_t SessionOf(const std::string& call) const {
    std::string log = Log();
    std::size_t at = log.find("] " + call + " connected");
    if (at == std::string::npos) return -1;
    std::size_t open = log.rfind('[', at);
    return static_cast<pid_t>(std::atol(log.c_str() + open + 1));
  }

  // Connects `call` (on radio port `port`) and returns the greeting up to
  // the prompt.
  std::string Connect(const std::string& call, std::uint8_t port = 0) {
    Frame connected = LinkFrame('C', call, kStation, "*** CONNECTED With Station " + call + "\r");
    connected.port = port;
    tnc_.Send(connected);
    return Heard(call, kPrompt);
  }

  void Type(const std::string& call, const std::string& line, std::uint8_t port = 0) {
    Frame data = LinkFrame('D', call, kStation, line + "\r");
    data.port = port;
    tnc_.Send(data);
  }

  // The data sent to `call` until it ends with `until`; every frame a data
  // frame from the station, of at most PACLEN bytes.
  std::string Heard(const std::string& call, const std::string& until) {
    std::string heard;
    while (!EndsWith(heard, until)) {
      std::optional<Frame> frame = tnc_.Take(Of('D', call));
      if (!frame) {
        ADD_FAILURE() << "no more for " << call << " after: " << heard;
        break;
      }
      EXPECT_EQ(frame->from, kStation);
      EXPECT_EQ(frame->pid, 0xF0);
      EXPECT_LE(frame->data.size(), static_cast<std::size_t>(paclen_));
      EXPECT_FALSE(frame->data.empty());
      heard += frame->data;
    }
    return heard;
  }

  // What kelpod-session gives `call` for `lines` when it is run directly.
  std::string Direct(const std::string& call, const std::vector<std::string>& lines,
                     const std::vector<std::string>& session = {}) {
    std::string typed;
    for (const std::string& line : lines) typed += line + "\r";
    std::vector<std::string> more = {"-c", call, "-e", "cr", "-p", std::to_string(paclen_), "-l", "/dev/null"};
    more.insert(more.end(), session.begin(), session.end());
    return Converse(Channel::kPipes, SessionArguments(twin_, more), typed).out;
  }

  // Asks for far more than the way to the TNC holds, the TNC reading
  // nothing, then stops kelpod-agw: it must end all the same.
  void StopWhileTheTncReadsNothing() {
    server_.tree().Put("P97/PART97.TXT", FileBytes(KELPOD_SOURCE_DIR "/sample/P97/PART97.TXT"));
    tnc_.NarrowWindow();
    StartRegistered({}, {"-b", "16384", "-r", "1000"});
    Connect("W1AW-3");
    for (int i = 0; i < 400; ++i) Type("W1AW-3", "97.3");
    // the answers pile up until kelpod-agw can send no more
    std::size_t unread = 0;
    ASSERT_TRUE(Eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::size_t now = tnc_.Unread();
      bool still = now > 0 && now == unread;
      unread = now;
      return still;
    }));
    kill(agw_, SIGTERM);
    int status = 0;
    EXPECT_TRUE(Eventually([&] { return waitpid(agw_, &status, WNOHANG) == agw_; })) << "still stopping";
    if (WIFEXITED(status) || WIFSIGNALED(status)) agw_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(LogShows("stopping: 1 links closed"));
  }

  ServerTree server_, twin_;
  std::string socket_;
  FakeTnc tnc_;
  int paclen_ = 256;
  std::string session_program_ = KELPOD_SESSION_BINARY;
  rlim_t limit_memory_ = 0;
  pid_t agw_ = -1;
};

// The whole conversation of `call`, one line after each prompt, then the
// farewell and the link's end.
TEST_F(AgwLinks, AnswersComeInFramesOfPaclenByteForByteAsTheSessionGivesThem) {
  struct Case { int paclen; std::uint8_t port; std::vector<std::string> lines; };
  const Case cases[] = {
      {256, 0, {"97.1", "?", "B"}},
      {40, 2, {"97.3", "97.119", "B"}},
      {1, 0, {"97.5", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PACLEN " + std::to_string(c.paclen));
    paclen_ = c.paclen;
    StartRegistered();
    const std::string call = "W1AW-3";
    std::string heard = Connect(call, c.port);
    for (const std::string& line : c.lines) {
      Type(call, line, c.port);
      heard += Heard(call, line == "B" ? kFarewell : kPrompt);
    }
    EXPECT_EQ(heard, Direct(call, c.lines));
    EXPECT_EQ(heard.find('\n'), std::string::npos) << "a line end on the air is a CR alone";
    std::optional<Frame> end = tnc_.Take(Of('d', call));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->port, c.port);
    EXPECT_EQ(end->from, kStation);
    EXPECT_TRUE(LogShows("link from \"" + call + "\" on port " + std::to_string(c.port + 1)));
    Stop();
  }
}

// A caller who types before the greeting has come, the lines cut across
// frames as a TNC may deliver them.
TEST_F(AgwLinks, LinesTypedAheadOfTheGreetingAreAnsweredInTurn) {
  StartRegistered();
  const std::string call = "W1AW-3";
  tnc_.SendBytes(Encode(LinkFrame('C', call, kStation, "*** CONNECTED\r")) +
                 Encode(LinkFrame('D', call, kStation, "97.1\r97.")) +
                 Encode(LinkFrame('D', call, kStation, "3\rB\r")));
  EXPECT_EQ(Heard(call, kFarewell), Direct(call, {"97.1", "97.3", "B"}));
  EXPECT_TRUE(tnc_.Take(Of('d', call)));
}

TEST_F(AgwLinks, SeveralLinksAtOnceEachGetsItsOwnAnswers) {
  StartRegistered();
  const std::vector<std::string> calls = {"W1AW", "K1ABC-1", "K1ABC-2"};
  const std::vector<std::vector<std::string>> lines = {
      {"97.1", "97.7", "B"}, {"97.101", "?", "B"}, {"97.119", "97.3", "B"}};
  std::vector<std::string> heard(calls.size());
  // all connect, then each line goes to every link before any answer is read
  for (std::size_t i = 0; i < calls.size(); ++i) {
    tnc_.Send(LinkFrame('C', calls[i], kStation, "*** CONNECTED\r"));
  }
  for (std::size_t i = 0; i < calls.size(); ++i) heard[i] = Heard(calls[i], kPrompt);
  for (std::size_t turn = 0; turn < 3; ++turn) {
    for (std::size_t i = 0; i < calls.size(); ++i) Type(calls[i], lines[i][turn]);
    for (std::size_t i = calls.size(); i-- > 0;) {
      heard[i] += Heard(calls[i], lines[i][turn] == "B" ? kFarewell : kPrompt);
    }
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(heard[i], Direct(calls[i], lines[i])) << calls[i];
    EXPECT_TRUE(tnc_.Take(Of('d', calls[i]))) << calls[i];
  }
}

TEST_F(AgwLinks, FramesForOtherStationsOrUnknownLinksAreLeftAlone) {
  StartRegistered();
  tnc_.Send(LinkFrame('C', "K1ABC", "N0CALL-8", "*** CONNECTED\r"));  // another SSID of ours
  tnc_.Send(LinkFrame('C', "K1XYZ", "W1AW", "*** CONNECTED\r"));
  tnc_.Send(LinkFrame('D', "K1DEF", kStation, "97.1\r"));             // no link
  tnc_.Send(LinkFrame('d', "K1DEF", kStation));
  tnc_.Send(LinkFrame('Y', kStation, "K1DEF", std::string(4, '\0')));
  std::string call = "W1AW-3";
  std::string heard = Connect(call);
  // a frame of the link's caller to another station is not the link's
  tnc_.Send(LinkFrame('D', call, "N0CALL-8", "97.3\r"));
  tnc_.Send(LinkFrame('d', call, "N0CALL-8"));
  Type(call, "97.1");
  heard += Heard(call, kPrompt);
  Type(call, "B");
  heard += Heard(call, kFarewell);
  EXPECT_EQ(heard, Direct(call, {"97.1", "B"}));
  EXPECT_TRUE(tnc_.Take(Of('d', call)));
  for (const Frame& frame : tnc_.kept()) {
    EXPECT_TRUE(frame.kind == 'Y' && frame.to == call) << frame.kind << " to " << frame.to;
  }
  std::string log = Log();
  EXPECT_EQ(Times(log, "link from"), 1u) << log;
  EXPECT_EQ(Times(log, "dropped"), 0u) << log;
}

TEST_F(AgwLinks, TheUsersDisconnectMidReplyEndsTheSessionAtOnce) {
  StartRegistered({}, {"-P", "3"});
  const std::string call = "W1AW-3";
  Connect(call);
  Type(call, "97.119");
  Heard(call, "-- more: Enter, or Q --\r");
  pid_t session = SessionOf("W1AW");
  ASSERT_GT(session, 0) << Log();
  tnc_.Send(LinkFrame('d', call, kStation));
  EXPECT_TRUE(LogShows("\"" + call + "\" dropped the link"));
  EXPECT_TRUE(LogShows("] W1AW gone: "));
  EXPECT_TRUE(Eventually([&] { return kill(session, 0) != 0; })) << "the session lives on";
  // the link is the user's to end: no disconnect goes back
  tnc_.Send(LinkFrame('C', "K1ABC", kStation, "*** CONNECTED\r"));
  Heard("K1ABC", kPrompt);
  for (const Frame& frame : tnc_.kept()) EXPECT_FALSE(frame.to == call && frame.kind == 'd');
}

TEST_F(AgwLinks, ASessionKilledIsLoggedAndItsLinkClosed) {
  StartRegistered();
  Connect("W1AW-3");
  pid_t session = SessionOf("W1AW");
  ASSERT_GT(session, 0) << Log();
  kill(session, SIGKILL);
  EXPECT_TRUE(tnc_.Take(Of('d', "W1AW-3")));
  EXPECT_TRUE(LogShows("the session of \"W1AW-3\" ended by signal 9"));
}

// A session program that the system cannot start: the failure is the
// sysop's to see, and the caller's link is closed.
TEST_F(AgwLinks, ASessionThatCannotStartIsLoggedAndItsLinkClosed) {
  server_.tree().Put("bin/session", "no program at all\n");
  ASSERT_EQ(chmod(server_.tree().At("bin/session").c_str(), 0755), 0);
  session_program_ = server_.tree().At("bin/session");
  StartRegistered();
  tnc_.Send(LinkFrame('C', "W1AW-3", kStation, "*** CONNECTED\r"));
  EXPECT_TRUE(tnc_.Take(Of('d', "W1AW-3")));
  EXPECT_TRUE(LogShows("the session of \"W1AW-3\" could not be started: " + session_program_));
}

// Links beyond the most served at once are closed as they come, and one
// is served again once a link has ended. Each session here only reads.
TEST_F(AgwLinks, AtMostSixtyFourLinksAtOnce) {
  server_.tree().Put("bin/session", "#!/bin/sh\nexec cat >/dev/null\n");
  ASSERT_EQ(chmod(server_.tree().At("bin/session").c_str(), 0755), 0);
  session_program_ = server_.tree().At("bin/session");
  StartRegistered();
  for (int i = 1; i <= 65; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "K%dAA", i);
    tnc_.Send(LinkFrame('C', call, kStation, "*** CONNECTED\r"));
  }
  EXPECT_TRUE(tnc_.Take(Of('d', "K65AA")));
  EXPECT_TRUE(LogShows("\"K65AA\" refused: 64 links already"));
  EXPECT_TRUE(LogShows("link from", 64));
  tnc_.Send(LinkFrame('d', "K1AA", kStation));
  tnc_.Send(LinkFrame('C', "K66AA", kStation, "*** CONNECTED\r"));
  EXPECT_TRUE(LogShows("link from \"K66AA\""));
  EXPECT_EQ(Times(Log(), "refused"), 1u) << Log();
}

// A caller who connects again while the old link lives (its TNC lost the
// link and made it anew) gets a new session; the old one ends.
TEST_F(AgwLinks, ACallerWhoConnectsAgainGetsANewSession) {
  StartRegistered();
  const std::string call = "W1AW-3";
  Connect(call);
  pid_t old = SessionOf("W1AW");
  ASSERT_GT(old, 0) << Log();
  std::string heard = Connect(call);
  Type(call, "97.1");
  heard += Heard(call, kPrompt);
  Type(call, "B");
  heard += Heard(call, kFarewell);
  EXPECT_EQ(heard, Direct(call, {"97.1", "B"}));
  EXPECT_TRUE(LogShows("\"" + call + "\" connected again: the old session ends"));
  EXPECT_TRUE(Eventually([&] { return kill(old, 0) != 0; })) << "the old session lives on";
  EXPECT_TRUE(tnc_.Take(Of('d', call)));
}

TEST_F(AgwLinks, TheLinkClosesOnceTheTncHasSentItsLastFramesOrAfterTheBound) {
  const std::string call = "W1AW-3";
  {
    SCOPED_TRACE("the TNC reports the frames gone");
    StartRegistered();
    Connect(call);
    tnc_.SetOutstanding(call, 3);
    Type(call, "B");
    Heard(call, kFarewell);
    ASSERT_TRUE(tnc_.Take(Of('Y', call)));
    ASSERT_TRUE(tnc_.Take(Of('Y', call)));
    for (const Frame& frame : tnc_.kept()) EXPECT_NE(frame.kind, 'd') << "before the frames went";
    tnc_.SetOutstanding(call, 0);
    EXPECT_TRUE(tnc_.Take(Of('d', call)));
    EXPECT_EQ(Times(Log(), "still queued"), 0u);
    Stop();
  }
  {
    SCOPED_TRACE("the TNC never does");
    StartRegistered({"-w", "1"});
    Connect(call);
    tnc_.SetOutstanding(call, 3);
    Type(call, "B");
    Heard(call, kFarewell);
    EXPECT_TRUE(tnc_.Take(Of('d', call)));
    EXPECT_GE(tnc_.questions(call), 1);
    EXPECT_TRUE(LogShows("\"" + call + "\" closed with frames still queued after 1 s"));
  }
}

// Two live sessions when the TNC goes away: both end, the count is logged,
// and kelpod-agw seeks the TNC again and serves on it.
TEST_F(AgwLinks, ATncThatGoesAwayEndsEverySessionAndIsSoughtAgain) {
  std::string header = Encode(LinkFrame('D', "W1AW", kStation));
  std::string too_long = header;
  too_long.replace(28, 4, std::string("\x01\x40\0\0", 4));  // 16385 bytes
  struct Case { const char* name; std::string bytes; bool hangs_up; const char* why; };
  const Case cases[] = {
      {"the TNC closes", "", true, "gone: closed"},
      {"the TNC closes in mid-frame", header.substr(0, 20), true, "gone: closed"},
      {"a length beyond the bound", too_long + std::string(100, 'x'), false,
       "gone: a frame longer than 16384 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRegistered();
    Connect("K1AAA-1");
    Connect("K1BBB-2");
    tnc_.SendBytes(c.bytes);
    if (c.hangs_up) {
      tnc_.Hangup();
    } else {
      EXPECT_TRUE(tnc_.AwaitClose());
    }
    EXPECT_TRUE(LogShows(std::string(c.why) + "; 2 sessions ended"));
    EXPECT_TRUE(LogShows("] K1AAA gone: "));
    EXPECT_TRUE(LogShows("] K1BBB gone: "));
    ASSERT_TRUE(tnc_.Register(kStation));
    EXPECT_TRUE(LogShows("serving " + kStation, 2));
    std::string heard = Connect("W1AW-3");
    Type("W1AW-3", "B");
    heard += Heard("W1AW-3", kFarewell);
    EXPECT_EQ(heard, Direct("W1AW-3", {"B"}));
    Stop();
  }
}

class AgwLinksOnAUnixSocket : public AgwLinks {
 protected:
  AgwLinksOnAUnixSocket() : AgwLinks("tnc.socket") {}
};

// The TNC reached as the units reach it, through a proxy's Unix socket: a
// whole conversation, and the socket sought again when it closes.
TEST_F(AgwLinksOnAUnixSocket, ServesAndSeeksTheTncAgain) {
  StartRegistered();
  const std::string call = "W1AW-3";
  std::string heard = Connect(call);
  Type(call, "97.1");
  heard += Heard(call, kPrompt);
  tnc_.Hangup();
  EXPECT_TRUE(LogShows("the TNC at " + socket_ + " is gone: closed; 1 session ended"));
  ASSERT_TRUE(tnc_.Register(kStation));
  EXPECT_TRUE(LogShows("serving " + kStation, 2));
  heard += Connect(call);
  Type(call, "B");
  heard += Heard(call, kFarewell);
  EXPECT_EQ(heard, Direct(call, {"97.1"}) + Direct(call, {"B"}));
}

// Only the sessions that were still going are counted as ended: a link
// whose session had said its last was waiting for the TNC alone.
TEST_F(AgwLinks, ATncGoneWhileALinkWaitsCountsTheLiveSessions) {
  StartRegistered();
  Connect("K1AAA-1");
  tnc_.SetOutstanding("K1AAA-1", 3);
  Type("K1AAA-1", "B");
  Heard("K1AAA-1", kFarewell);
  ASSERT_TRUE(tnc_.Take(Of('Y', "K1AAA-1")));
  Connect("K1BBB-2");
  tnc_.Hangup();
  EXPECT_TRUE(LogShows("gone: closed; 1 session ended")) << Log();
}

// The attempts after a refusal, in their order: the wait grows, and once a
// registration is granted it starts again from its first.
TEST_F(AgwLinks, ARefusedRegistrationIsTriedAgainWithAGrowingWait) {
  Start();
  ASSERT_TRUE(tnc_.Register(kStation, false));
  ASSERT_TRUE(tnc_.Register(kStation, false));
  ASSERT_TRUE(tnc_.Register(kStation, true));
  EXPECT_TRUE(LogShows("serving " + kStation));
  std::string log = Log();
  std::size_t first = log.find("refused the call " + kStation);
  std::size_t one = log.find("again in 1 s");
  std::size_t two = log.find("again in 2 s");
  std::size_t serving = log.find("serving " + kStation);
  EXPECT_LT(first, one) << log;
  EXPECT_LT(one, two) << log;
  EXPECT_LT(two, serving) << log;
  // nothing is served until the TNC grants the call
  EXPECT_EQ(Times(log, "link from"), 0u);
  tnc_.Hangup();
  ASSERT_TRUE(tnc_.Register(kStation));
  EXPECT_TRUE(LogShows("serving " + kStation, 2));
  EXPECT_EQ(Times(Log(), "again in 1 s"), 2u) << Log();
}

TEST_F(AgwLinks, NoTncListeningIsSoughtAgain) {
  tnc_.StopListening();
  Start();
  EXPECT_TRUE(LogShows("again in 1 s"));
  EXPECT_TRUE(LogShows("again in 2 s"));
  std::string log = Log();
  EXPECT_LT(log.find("again in 1 s"), log.find("again in 2 s"));
  EXPECT_NE(log.find("no TNC at 127.0.0.1:" + std::to_string(tnc_.port()) + ": "), std::string::npos) << log;
}

// A connection that ends before the TNC answers the registration, as a
// proxy's does while its TNC is down: the TNC was never had, so no session
// is counted, and it is sought again.
TEST_F(AgwLinks, AConnectionThatEndsBeforeTheTncAnswersIsSoughtAgain) {
  Start();
  ASSERT_TRUE(tnc_.Accept());
  tnc_.Hangup();
  ASSERT_TRUE(tnc_.Register(kStation));
  EXPECT_TRUE(LogShows("serving " + kStation));
  std::string log = Log();
  EXPECT_NE(log.find("no TNC at 127.0.0.1:" + std::to_string(tnc_.port()) + ": "), std::string::npos) << log;
  EXPECT_EQ(Times(log, "again in 1 s"), 1u) << log;
  EXPECT_EQ(Times(log, " is gone: "), 0u) << log;
}

TEST_F(AgwLinks, SigtermWhileTheTncIsSoughtEndsWell) {
  tnc_.StopListening();
  Start();
  ASSERT_TRUE(LogShows("again in 1 s"));
  kill(agw_, SIGTERM);
  int status = 0;
  EXPECT_TRUE(Eventually([&] { return waitpid(agw_, &status, WNOHANG) == agw_; })) << "still stopping";
  agw_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(LogShows("stopping: 0 links closed"));
}

// The log moved aside, as logrotate does while kelpod-agw runs: the next
// record makes a new log, and the moved one gets no more.
TEST_F(AgwLinks, ALogMovedAsideIsFollowedByANewOne) {
  StartRegistered();
  std::string log = server_.tree().At("kelpod-agw.log");
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
  Connect("K1AAA-1");
  EXPECT_TRUE(LogShows("link from \"K1AAA-1\""));
  std::string moved = server_.tree().Get("kelpod-agw.log.1").value_or("");
  EXPECT_EQ(Times(moved, "serving " + kStation), 1u) << moved;
  EXPECT_EQ(Times(moved, "link from"), 0u) << moved;
}

TEST_F(AgwLinks, SigtermDisconnectsEveryLinkAndEndsWell) {
  StartRegistered();
  Connect("K1AAA-1");
  Connect("K1BBB-2");
  kill(agw_, SIGTERM);
  EXPECT_TRUE(tnc_.Take(Of('d', "K1AAA-1")));
  EXPECT_TRUE(tnc_.Take(Of('d', "K1BBB-2")));
  EXPECT_TRUE(tnc_.AwaitClose());
  int status = 0;
  ASSERT_EQ(waitpid(agw_, &status, 0), agw_);
  agw_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(LogShows("stopping: 2 links closed"));
  EXPECT_TRUE(LogShows("] K1AAA gone: "));
  EXPECT_TRUE(LogShows("] K1BBB gone: "));
}

// Answers still queued for a TNC that reads nothing more (one hung on its
// sound card) do not keep kelpod-agw from its end.
TEST_F(AgwLinks, SigtermEndsWhenTheTncReadsNothingMore) { StopWhileTheTncReadsNothing(); }
TEST_F(AgwLinksOnAUnixSocket, SigtermEndsWhenTheTncReadsNothingMore) { StopWhileTheTncReadsNothing(); }

// The longest frames the reader takes, 64 MB of them under a memory limit
// of half that: of a kind kelpod-agw has no use for, or data for a live link
// whose session is held up by a TNC that reads nothing. They are let go,
// and a link that comes after them is served.
TEST_F(AgwLinks, AFloodOfTheLongestFramesIsLetGo) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for a memory limit";
  for (char kind : {'U', 'D'}) {
    SCOPED_TRACE(std::string("frames of kind ") + kind);
    limit_memory_ = 32 << 20;
    StartRegistered();
    Connect("K1AAA");
    std::string frame = Encode(LinkFrame(kind, "K1AAA", kStation, std::string(kMaxFrameData, 'x')));
    for (int i = 0; i < 4096; ++i) tnc_.SendBytes(frame);  // 64 MB
    std::string heard = Connect("K1BBB");
    Type("K1BBB", "B");
    heard += Heard("K1BBB", kFarewell);
    EXPECT_EQ(heard, Direct("K1BBB", {"B"}));
    int status = 0;
    EXPECT_EQ(waitpid(agw_, &status, WNOHANG), 0) << "kelpod-agw ended: " << status;
    Stop();
  }
}

}  // namespace
}  // namespace kelpod::agw
