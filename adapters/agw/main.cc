// kelpod-agw: an application on a TNC's AGW port. It registers the
// station's call sign and serves every AX.25 connection to it with one
// kelpod-session, whose standard input and output are a socket pair: the
// user's data frames go in, and what the session writes goes out in frames
// of at most PACLEN bytes. A session that ends has its link closed once the
// TNC has sent every frame still queued for it (or after a bounded wait); a
// user who drops the link ends the session at once. A TNC that goes away
// ends every session on it and is sought again, with a growing wait.
// Started as root, it first becomes the owner of its working directory, or
// the user kelpod when root owns that, and serves no one when it cannot.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agw_frame.h"
#include "agw_options.h"
#include "host/privileges.h"
#include "host/process.h"
#include "host/streams.h"
#include "host/write_open.h"
#include "program_path.h"
#include "sysop_log.h"

extern char** environ;

#ifndef KELPOD_INSTALLED_SESSION
#define KELPOD_INSTALLED_SESSION "/usr/local/bin/kelpod-session"
#endif

namespace kelpod::agw {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Bytes for the TNC held at most before the sessions are read no further:
// Dire Wolf queues whatever it is given, so this bounds only our own.
constexpr std::size_t kOutHigh = 65536;
// The user's bytes held at most for a session that is busy with a run.
constexpr std::size_t kInHigh = 65536;
// Links served at once; one beyond it is closed at once. kelpod-session
// refuses more than its own limit in all with a word to the user.
constexpr std::size_t kMostLinks = 64;
// How often the TNC is asked for the frames still queued for a link.
constexpr milliseconds kAskEvery{500};
constexpr seconds kFirstRetry{1}, kLastRetry{60}, kConnectLimit{10};

volatile std::sig_atomic_t stopping = 0;
void Stop(int) { stopping = 1; }

struct Link {
  std::uint8_t port = 0;
  std::string remote;  // as the TNC names the caller: "W1AW-3"
  pid_t pid = -1;
  int fd = -1;         // our end of the session's socket pair; -1 once it ended
  std::string to_session;
  bool draining = false;
  bool removed = false;  // closed; taken out of the table at the end of a round
  Clock::time_point give_up, next_ask;
};

// Starts the session with `argv`, `socket_end` its standard input and
// output; standard error stays ours. Every other descriptor of ours is
// closed on exec.
pid_t StartSession(const std::vector<std::string>& argv, int socket_end) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (dup2(socket_end, 0) != 0 || dup2(socket_end, 1) != 1) _exit(127);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(args[0], args.data(), environ);
  _exit(127);
}

class Station {
 public:
  Station(const AgwOptions& options, std::string program)
      : options_(options), program_(std::move(program)) {}

  int Run() {
    while (!stopping) {
      Clock::time_point now = Clock::now();
      if (tnc_ < 0 && now >= next_try_) Connect();
      std::vector<pollfd> polled;
      std::vector<Link*> polled_links;
      if (tnc_ >= 0) {
        polled.push_back({tnc_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0});
      }
      for (Link& link : links_) {
        if (link.fd < 0) continue;
        short events = 0;
        if (out_.size() < kOutHigh) events |= POLLIN;
        if (!link.to_session.empty()) events |= POLLOUT;
        polled.push_back({link.fd, events, 0});
        polled_links.push_back(&link);
      }
      int ready = poll(polled.data(), polled.size(), 250);
      if (ready < 0 && errno != EINTR) {
        Log("poll failed: " + std::string(std::strerror(errno)));
        return 1;
      }
      std::size_t first_link = tnc_ >= 0 ? 1 : 0;
      if (ready > 0 && tnc_ >= 0) FromTnc(polled[0].revents);
      for (std::size_t i = 0; ready > 0 && i < polled_links.size(); ++i) {
        if (tnc_ < 0) break;  // gone meanwhile: every link with it
        FromSession(*polled_links[i], polled[first_link + i].revents);
      }
      Drain();
      links_.remove_if([](const Link& link) { return link.removed; });
      Reap();
    }
    links_.remove_if([](const Link& link) { return link.removed; });
    Log("stopping: " + std::to_string(links_.size()) + " links closed");
    for (Link& link : links_) {
      if (tnc_ >= 0) Send('d', link, "");
      if (link.fd >= 0) close(link.fd);
    }
    links_.clear();
    if (tnc_ >= 0) {
      int flags = fcntl(tnc_, F_GETFL);
      fcntl(tnc_, F_SETFL, flags & ~O_NONBLOCK);
      if (!out_.empty()) (void)!write(tnc_, out_.data(), out_.size());
      close(tnc_);
    }
    return 0;
  }

 private:
  // Each record opens the log anew, as each run of the other adapters
  // does: once logrotate has moved the log aside, the next record makes a
  // new one. A record that cannot be written there goes to standard error.
  void Log(const std::string& what) {
    int fd = options_.log_file == "-" ? 2 : OpenLogToWrite(options_.log_file);
    WriteLog(fd < 0 ? 2 : fd, LogStamp() + " " + what + "\n");
    if (fd > 2) close(fd);
  }
  std::string Tnc() const { return Describe(options_.tnc); }

  void Connect() {
    std::string why;
    tnc_ = ConnectStream(options_.tnc, kConnectLimit, why);
    if (tnc_ < 0) return Retry(why);
    reader_ = FrameReader();
    out_.clear();
    registered_ = false;
    Frame reg;
    reg.kind = 'X';
    reg.from = options_.call;
    out_ += Encode(reg);
  }

  // The TNC cannot be had: sought again after a wait that doubles each time.
  void Retry(const std::string& why) {
    Log("no TNC at " + Tnc() + ": " + why + "; again in " + std::to_string(retry_.count()) + " s");
    next_try_ = Clock::now() + retry_;
    retry_ = std::min(retry_ * 2, seconds(kLastRetry));
  }

  // The TNC is gone: every session on it ends, and it is sought again. A
  // link whose session had said its last was waiting for the TNC alone.
  // One that never answered (a proxy whose TNC is not up yet) was not had
  // at all, and is only sought again.
  void Gone(const std::string& why) {
    std::size_t ended = 0;
    for (Link& link : links_) {
      if (link.fd < 0) continue;
      close(link.fd);
      ++ended;
    }
    links_.clear();
    close(tnc_);
    tnc_ = -1;
    out_.clear();
    if (!registered_) return Retry(why);
    Log("the TNC at " + Tnc() + " is gone: " + why + "; " + std::to_string(ended) +
        (ended == 1 ? " session" : " sessions") + " ended");
    Retry("gone");
  }

  void Send(char kind, const Link& link, std::string_view data) {
    Frame frame;
    frame.port = link.port;
    frame.kind = kind;
    frame.pid = kind == 'D' ? 0xF0 : 0;
    frame.from = options_.call;
    frame.to = link.remote;
    frame.data = data;
    out_ += Encode(frame);
  }

  Link* Find(std::uint8_t port, std::string_view remote) {
    for (Link& link : links_) {
      if (!link.removed && link.port == port && SameStation(link.remote, remote)) return &link;
    }
    return nullptr;
  }

  void FromTnc(short events) {
    if (events & (POLLIN | POLLHUP | POLLERR)) {
      char bytes[4096];
      ssize_t got = read(tnc_, bytes, sizeof bytes);
      if (got == 0) return Gone(registered_ ? "closed" : "closed before it answered");
      if (got < 0 && errno != EAGAIN && errno != EINTR) return Gone(std::strerror(errno));
      if (got > 0) reader_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
      while (std::optional<Frame> frame = reader_.Next()) {
        Handle(*frame);
        if (tnc_ < 0) return;
      }
      if (reader_.broken()) return Gone("a frame longer than " + std::to_string(kMaxFrameData) + " bytes");
    }
    if (tnc_ >= 0 && !out_.empty() && (events & POLLOUT)) {
      ssize_t put = write(tnc_, out_.data(), out_.size());
      if (put < 0 && errno != EAGAIN && errno != EINTR) return Gone(std::strerror(errno));
      if (put > 0) out_.erase(0, static_cast<std::size_t>(put));
    }
  }

  void Handle(const Frame& frame) {
    switch (frame.kind) {
      case 'X':
        if (frame.data.empty() || frame.data[0] != 1) return Gone("it refused the call " + options_.call);
        registered_ = true;
        retry_ = kFirstRetry;
        Log("serving " + options_.call + " on the TNC at " + Tnc());
        return;
      case 'C': return Connected(frame);
      case 'D':
        if (Link* link = Find(frame.port, frame.from); link && SameStation(frame.to, options_.call)) {
          if (link->fd >= 0 && link->to_session.size() < kInHigh) link->to_session += frame.data;
        }
        return;
      case 'd':
        if (Link* link = Find(frame.port, frame.from); link && SameStation(frame.to, options_.call)) {
          if (link->fd >= 0) Log(LogQuoted(link->remote) + " dropped the link");
          Remove(*link);
        }
        return;
      case 'Y': {
        // the reply names the link as it was asked (our call first), or
        // the other way round
        std::string_view remote = SameStation(frame.from, options_.call) ? frame.to : frame.from;
        Link* link = Find(frame.port, remote);
        std::optional<std::uint32_t> count = Count(frame);
        if (link && link->draining && count && *count == 0) {
          Send('d', *link, "");
          Remove(*link);
        }
        return;
      }
      default: return;  // monitoring, port information, a kind unknown to us
    }
  }

  void Connected(const Frame& frame) {
    if (!registered_ || !SameStation(frame.to, options_.call)) return;
    std::string remote = frame.from;
    if (Link* old = Find(frame.port, remote)) {
      Log(LogQuoted(remote) + " connected again: the old session ends");
      Remove(*old);
    }
    Link link;
    link.port = frame.port;
    link.remote = remote;
    if (std::count_if(links_.begin(), links_.end(), [](const Link& l) { return !l.removed; }) >=
        static_cast<std::ptrdiff_t>(kMostLinks)) {
      Log(LogQuoted(remote) + " refused: " + std::to_string(kMostLinks) + " links already");
      Send('d', link, "");
      return;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      Log(LogQuoted(remote) + " refused: cannot make a socket pair: " + std::strerror(errno));
      Send('d', link, "");
      return;
    }
    link.pid = StartSession(SessionArguments(options_, program_, remote), ends[1]);
    close(ends[1]);
    if (link.pid < 0) {
      Log(LogQuoted(remote) + " refused: cannot start a session: " + std::strerror(errno));
      close(ends[0]);
      Send('d', link, "");
      return;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    link.fd = ends[0];
    sessions_[link.pid] = remote;
    Log("link from " + LogQuoted(remote) + " on port " + std::to_string(frame.port + 1));
    links_.push_back(std::move(link));
  }

  void FromSession(Link& link, short events) {
    if (link.fd < 0) return;
    if (events & (POLLIN | POLLHUP | POLLERR)) {
      char bytes[4096];
      ssize_t got = read(link.fd, bytes, sizeof bytes);
      if (got > 0) {
        std::string_view left(bytes, static_cast<std::size_t>(got));
        const std::size_t most = static_cast<std::size_t>(options_.packet_length);
        while (!left.empty()) {
          Send('D', link, left.substr(0, most));
          left.remove_prefix(std::min(most, left.size()));
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        return Ended(link);
      }
    }
    if (link.fd >= 0 && !link.to_session.empty() && (events & POLLOUT)) {
      ssize_t put = write(link.fd, link.to_session.data(), link.to_session.size());
      if (put > 0) link.to_session.erase(0, static_cast<std::size_t>(put));
      if (put < 0 && errno != EAGAIN && errno != EINTR) link.to_session.clear();
    }
  }

  // The session has said its last: the link closes once the TNC has sent it.
  void Ended(Link& link) {
    close(link.fd);
    link.fd = -1;
    link.to_session.clear();
    link.draining = true;
    link.next_ask = Clock::now();
    link.give_up = Clock::now() + seconds(options_.drain_seconds);
  }

  void Drain() {
    Clock::time_point now = Clock::now();
    for (auto it = links_.begin(); it != links_.end() && tnc_ >= 0;) {
      Link& link = *it++;
      if (!link.draining || link.removed) continue;
      if (now >= link.give_up) {
        Log(LogQuoted(link.remote) + " closed with frames still queued after " +
            std::to_string(options_.drain_seconds) + " s");
        Send('d', link, "");
        Remove(link);
      } else if (now >= link.next_ask) {
        Send('Y', link, "");
        link.next_ask = now + kAskEvery;
      }
    }
  }

  void Remove(Link& link) {
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
    link.draining = false;
    link.removed = true;
  }

  // Sessions that have ended are waited for; one that failed is logged.
  void Reap() {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      std::string remote = sessions_[pid];
      sessions_.erase(pid);
      if (WIFSIGNALED(status)) {
        Log("the session of " + LogQuoted(remote) + " ended by signal " + std::to_string(WTERMSIG(status)));
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        Log("the session of " + LogQuoted(remote) + " could not be started: " + program_);
      }
    }
  }

  const AgwOptions& options_;
  const std::string program_;
  int tnc_ = -1;
  bool registered_ = false;
  FrameReader reader_;
  std::string out_;
  std::list<Link> links_;
  std::map<pid_t, std::string> sessions_;
  Clock::time_point next_try_ = Clock::now();
  seconds retry_ = kFirstRetry;
};

int Serve(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = ParseAgwOptions(args, error);
  if (!parsed) {
    std::fprintf(stderr, "kelpod-agw: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  const AgwOptions& options = *parsed;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string why;
  if (!LeaveRoot("", options.directory.empty() ? "." : options.directory, why)) {
    std::fprintf(stderr, "kelpod-agw: %s\n", why.c_str());
    return 2;
  }
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    std::fprintf(stderr, "kelpod-agw: cannot enter %s: %s\n", options.directory.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (options.log_file != "-") {
    int log = OpenLogToWrite(options.log_file);
    if (log < 0) {
      std::fprintf(stderr, "kelpod-agw: cannot open the log %s: %s\n", options.log_file.c_str(),
                   std::strerror(errno));
      return 2;
    }
    close(log);
  }
  std::string program = options.session_program.empty()
                            ? ProgramBesideUs("kelpod-session", KELPOD_INSTALLED_SESSION)
                            : options.session_program;
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "kelpod-agw: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = Stop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  Station station(options, program);
  return station.Run();
}

}  // namespace
}  // namespace kelpod::agw

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  return kelpod::agw::Serve(argc, argv);
}
