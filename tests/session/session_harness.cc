/*
 * Drives kelpod-session from outside, as its user would, and works out what that user ought to
 * receive. A ServerTree holds two trees: sessions serve from one, while Reply runs kelpod directly
 * in the other, so that working out an answer does not touch the sessions' reply file or log.
 * Converse sends its whole input first and then reads to the end; Live keeps a session open for an
 * exchange in steps. Both start the session as a child through StartSession, or go through
 * Loopback, which starts the launcher, learns its port and connects. Over loopback the test has no
 * session process to wait for, hence no exit status.
 */
#include "session_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kelpod {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The sysop's files: a regulation text of twenty short sections and an
// appendix, and a help text.
void PutServerFiles(const ScratchTree& tree) {
  tree.Put("KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
  std::string text = "PART 97 AMATEUR RADIO SERVICE\r\n\r\nSubpart A General\r\n\r\n";
  // The text has one entry for each of Sections(), so a test may ask for whatever that list holds.
  for (const std::string& section : Sections()) {
    text += section + " Section " + section + " of the test text.\r\n\r\n";
    text += "(a) The first paragraph of " + section + ".\r\n";
    text += "(b) The second paragraph of " + section + ".\r\n\r\n";
  }
  text += "Appendix 1 Places where the amateur service is regulated by the FCC.\r\n\r\n";
  text += "The places of the test text.\r\n";
  tree.Put("P97/PART97.TXT", text);
  tree.Put("P97/KELPOD.REP", "Send 97.119 for a section, S for the list.\r\n? for this text.\r\n");
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

// Runs kelpod-session on the descriptors given, in a child of its own.
pid_t StartSession(const std::vector<std::string>& arguments, int in, int out) {
  // argv is built before the fork, and the child then calls only dup2, execv and _exit. Tests
  // start sessions from several threads, and a child forked there must not allocate memory.
  std::vector<char*> argv;
  std::string program = KELPOD_SESSION_BINARY;
  argv.push_back(program.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 stay open across execv, while descriptors marked O_CLOEXEC close. A
    // session that inherited the write end of its own input would never see that input end.
    dup2(in, 0);
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void PrintTo(Channel channel, std::ostream* out) {
  *out << (channel == Channel::kPipes ? "pipe" : channel == Channel::kLoopback ? "loopback" : "packet socket");
}

std::string Greeting(const std::string& call) {
  return "Hello " + call + ", this is the Part 97 text server. ? for help, B to quit.\r";
}

// Tests rely on this list: on 97.119 being last, and on its even length, which keeps two sessions
// stepping by two on different sections.
std::vector<std::string> Sections() {
  std::vector<std::string> sections;
  for (int n : {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 101, 103, 105, 107, 109, 111, 113, 115, 117, 119}) {
    sections.push_back("97." + std::to_string(n));
  }
  return sections;
}

// Who the sessions serve as when the tests run as root: the session leaves
// root for the owner of its working directory.
constexpr long kServiceUser = 65534;

const std::string& ServerProgram() {
  static const std::string program = [] {
    if (geteuid() != 0) return std::string(KELPOD_BINARY);
    // As root, the sessions run the server as another user, who may not reach the build directory;
    // hence a copy in a tree opened to all with mode 0755. Being static, the tree and the copy
    // last until the test program ends.
    static ScratchTree place;
    place.Put("bin/", "");
    std::string copy = place.At("bin/kelpod");
    std::string command = "cp '" + std::string(KELPOD_BINARY) + "' '" + copy + "'";
    if (std::system(command.c_str()) != 0 || chmod(place.path().c_str(), 0755) != 0) {
      throw std::runtime_error("cannot copy the server for the service's user");
    }
    return copy;
  }();
  return program;
}

ServerTree::ServerTree() {
  PutServerFiles(tree_);
  PutServerFiles(twin_);
  // The twin stays with the test's own user, who runs kelpod there and clears up after it.
  if (geteuid() == 0) tree_.GiveTo(kServiceUser);
}

std::string ServerTree::Reply(const std::string& call, const std::string& line,
                              const std::string& line_end) const {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return "";
  // For N0CALL, "97.3 more words" becomes the arguments @N0CALL, *97.3, more and words, and the
  // answer is read from N0CALL.OUT.
  std::vector<std::string> arguments = {"@" + call, "*" + words.front()};
  arguments.insert(arguments.end(), words.begin() + 1, words.end());
  RunResult run = RunIn(KELPOD_BINARY, twin_.path(), arguments);
  std::string file = call + ".OUT";
  std::string bytes = twin_.Get(file).value_or("");
  // Removed after each run, so that a later run that writes no reply is not credited with this
  // one.
  unlink(twin_.At(file).c_str());
  unlink(twin_.At("ERROR.LOG").c_str());
  if (run.status != 0 || bytes.empty()) return kNotAvailable;
  std::string sent;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Turns \r\n into the session's line end: "a\r\nb" is sent as "a\rb" with an end of "\r". A
    // lone \r or \n passes unchanged.
    if (bytes.compare(at, 2, "\r\n") == 0) {
      sent += line_end;
      ++at;
    } else {
      sent += bytes[at];
    }
  }
  return sent;
}

std::vector<std::string> SessionArguments(const ServerTree& tree,
                                          const std::vector<std::string>& more) {
  // The test's own options come last, so a second -k, as for a slow server, follows this one.
  std::vector<std::string> arguments = {"-k", ServerProgram(), "-d", tree.path()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

namespace {

// A write to a pipe whose reader may be gone already (a session that hung
// up): EPIPE, never the signal that would end the test.
ssize_t WriteToPipe(int fd, const char* bytes, std::size_t count) {
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked for this thread alone, the signal of a failed write stays pending until sigtimedwait
  // takes it. Were it still pending when the old mask returns, it would end the test.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  ssize_t put = write(fd, bytes, count);
  int error = errno;
  if (put < 0 && error == EPIPE) {
    const struct timespec now = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);  // the signal it raised, taken back
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  return put;
}

}  // namespace

void SendAll(int fd, const std::string& bytes) {
  // Blocks while the far end's buffer is full, so a test that sends more than the session will
  // read needs a thread for it.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) put = WriteToPipe(fd, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    // A session that has hung up is no error here; the caller judges by what it received.
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
}

bool ReadUntil(int fd, std::string& into, const std::string& suffix, double seconds) {
  // True only when what has arrived ends in the suffix; more bytes behind it in the same read hide
  // it. An empty suffix reads to the end of the stream or the limit and returns false. Whatever
  // came stays in `into`.
  Clock::time_point start = Clock::now();
  char chunk[4096];
  for (;;) {
    if (!suffix.empty() && into.size() >= suffix.size() &&
        into.compare(into.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
    double left = seconds - Since(start);
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    // The 1 ms added rounds up: with 0.4 ms left, the cast gives 0 and the loop would spin without
    // waiting.
    int ready = poll(&waiting, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(got));
  }
}

Conversation Converse(Channel channel, const std::vector<std::string>& arguments,
                      const std::string& input, bool keep_open) {
  constexpr double kLimit = 20;  // no session here should come near it
  Conversation talk;
  Clock::time_point start = Clock::now();
  if (channel == Channel::kLoopback) {
    Loopback launcher(arguments);
    int fd = launcher.Connect();
    SendAll(fd, input);
    if (!keep_open) shutdown(fd, SHUT_WR);
    ReadUntil(fd, talk.out, "", kLimit);
    talk.seconds = Since(start);
    close(fd);
    return talk;
  }

  int to_session = -1, from_session = -1;
  pid_t pid = -1;
  if (channel == Channel::kPipes) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid = StartSession(arguments, in[0], out[1]);
    // While the test held its own copy of out[1], the reads below would never meet the end of the
    // output.
    close(in[0]);
    close(out[1]);
    to_session = in[1];
    from_session = out[0];
  } else {
    int pair[2];
    // SOCK_SEQPACKET keeps message bounds, so each read below returns one write of the session.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      throw std::runtime_error("socketpair");
    }
    pid = StartSession(arguments, pair[1], pair[1]);
    close(pair[1]);
    to_session = from_session = pair[0];
  }
  SendAll(to_session, input);
  if (!keep_open) {
    if (channel == Channel::kPipes) {
      close(to_session);
      // Marks the descriptor as closed, so that it is not closed again after the loop.
      to_session = -1;
    } else {
      shutdown(to_session, SHUT_WR);
    }
  }
  char chunk[65536];
  for (;;) {
    double left = kLimit - Since(start);
    pollfd waiting{from_session, POLLIN, 0};
    // At the limit the session is killed, which shows as status 128 + 9 = 137.
    if (left <= 0 || poll(&waiting, 1, static_cast<int>(left * 1000) + 1) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    ssize_t got = read(from_session, chunk, sizeof chunk);
    if (got <= 0) break;
    talk.out.append(chunk, static_cast<std::size_t>(got));
    talk.writes.push_back(static_cast<std::size_t>(got));
  }
  talk.seconds = Since(start);
  if (to_session >= 0 && to_session != from_session) close(to_session);
  close(from_session);
  int status = 0;
  waitpid(pid, &status, 0);
  talk.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return talk;
}

Live::Live(Channel channel, const std::vector<std::string>& arguments) {
  if (channel == Channel::kLoopback) {
    launcher_ = std::make_unique<Loopback>(arguments);
    in_ = out_ = launcher_->Connect();
    return;
  }
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = StartSession(arguments, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

Live::~Live() {
  // in_ is -1 after EndInput on pipes, and over loopback it equals out_, which must be closed just
  // once.
  if (in_ >= 0) close(in_);
  if (out_ != in_) close(out_);
  // Over loopback there is no child here; the launcher is ended when launcher_ is destroyed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Live::Say(const std::string& line, const std::string& until) {
  Send(line);
  std::string got = Read(until);
  if (got.size() < until.size() || got.compare(got.size() - until.size(), until.size(), until) != 0) {
    ADD_FAILURE() << "after " << line << ": " << got;
  }
  return got;
}

void Live::Send(const std::string& bytes) { SendAll(in_, bytes); }

std::string Live::Read(const std::string& until, double seconds) {
  std::string got;
  Clock::time_point start = Clock::now();
  char chunk[4096];
  // Once the output has ended, later calls return an empty string at once. A limit that runs out
  // is no error: what came is returned, and Say checks its end.
  while (!ended_) {
    if (!until.empty() && got.size() >= until.size() &&
        got.compare(got.size() - until.size(), until.size(), until) == 0) {
      break;
    }
    double left = seconds - Since(start);
    if (left <= 0) break;
    pollfd waiting{out_, POLLIN, 0};
    int ready = poll(&waiting, 1, static_cast<int>(left * 1000) + 1);
    if (ready <= 0) continue;
    ssize_t got_now = read(out_, chunk, sizeof chunk);
    if (got_now < 0 && errno == EINTR) continue;
    if (got_now <= 0) {
      ended_ = true;
      break;
    }
    got.append(chunk, static_cast<std::size_t>(got_now));
  }
  return got;
}

void Live::EndInput() {
  // A socket is shut down for writing only, since the replies still come in on the same
  // descriptor.
  if (in_ == out_) {
    shutdown(in_, SHUT_WR);
  } else {
    close(in_);
    in_ = -1;
  }
}

Loopback::Loopback(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> command = {KELPOD_LAUNCHER, KELPOD_SESSION_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closed before the read, so that a launcher that dies early ends the wait at once and not after
  // 10 s.
  close(out[1]);
  std::string line;
  ReadUntil(out[0], line, "\n", 10);
  close(out[0]);
  port_ = std::atoi(line.c_str());
  // atoi gives 0 for an empty line or one that is no number.
  if (port_ <= 0) throw std::runtime_error("the launcher named no port");
}

Loopback::~Loopback() {
  kill(pid_, SIGTERM);
  // Waits without limit, so the launcher has to end on SIGTERM.
  waitpid(pid_, nullptr, 0);
}

// Each call opens a new connection, which the caller has to close.
int Loopback::Connect() const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to the launcher");
  }
  return fd;
}

}  // namespace kelpod
