#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace kelpod {

namespace {

using Clock = std::chrono::steady_clock;

void NoteAlarm(int) {}

// Holds the directory lock for as long as it lives.
class DirectoryLock {
 public:
  // Waits up to `limit` for the lock; `held()` tells whether it came.
  DirectoryLock(int fd, std::chrono::milliseconds limit) : fd_(fd) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    // A blocking flock that a timer breaks off: waiters queue in the kernel
    // instead of polling. The timer fires once the limit is reached and then
    // again every few milliseconds until it is disarmed, and SIGALRM is
    // unblocked for the wait, so an alarm that lands just before the flock
    // starts is followed by another one: the wait ends by construction.
    Clock::time_point deadline = Clock::now() + limit;
    struct sigaction alarm_action {};
    alarm_action.sa_handler = NoteAlarm;  // no SA_RESTART: flock gives EINTR
    sigemptyset(&alarm_action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGALRM, &alarm_action, &previous);
    sigset_t alarm_only, mask;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, &mask);
    itimerval timer{};
    auto ms = limit.count() < 1 ? 1 : limit.count();
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    timer.it_interval.tv_usec = kAlarmRepeat.count() * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    for (;;) {
      if (flock(fd_, LOCK_EX) == 0) {
        held_ = true;
        break;
      }
      if (errno != EINTR || Clock::now() >= deadline) break;
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
  }
  ~DirectoryLock() {
    if (held_) flock(fd_, LOCK_UN);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return held_; }

 private:
  static constexpr std::chrono::milliseconds kAlarmRepeat{20};
  int fd_;
  bool held_ = false;
};

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `pid` until `deadline`; false when the time ran out first.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      status = 0;
      return true;
    }
    int left = Remaining(deadline);
    if (left == 0) return false;
    timespec wait{left / 1000, (left % 1000) * 1000000L};
    sigtimedwait(&child, nullptr, &wait);  // a stale SIGCHLD only loops once more
  }
}

}  // namespace

RunOutcome RunRequest(const RunSettings& settings, const std::vector<std::string>& arguments,
                      const std::string& reply_name) {
  RunOutcome outcome;
  DirectoryLock lock(settings.directory_lock, settings.lock_limit);
  if (!lock.held()) {
    outcome.kind = RunOutcome::Kind::kBusy;
    return outcome;
  }

  int console[2];
  if (pipe2(console, O_CLOEXEC) != 0) {
    outcome.code = errno;
    return outcome;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(settings.program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, console[1], 1);
  posix_spawn_file_actions_adddup2(&files, console[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // its own process group, so that a time-out kills whatever it started
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t reset;
  sigemptyset(&reset);
  sigaddset(&reset, SIGPIPE);
  sigaddset(&reset, SIGALRM);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, settings.program.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(console[1]);
  if (spawned != 0) {
    close(console[0]);
    outcome.code = spawned;
    return outcome;
  }

  // gather the console output until the pipe closes or the time is up
  Clock::time_point deadline = start + settings.run_limit;
  bool timed_out = false;
  char chunk[1024];
  for (;;) {
    pollfd waiting{console[0], POLLIN, 0};
    int ready = poll(&waiting, 1, Remaining(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      timed_out = true;
      break;
    }
    ssize_t got = read(console[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::size_t room = kConsoleCap - outcome.console.size();
    outcome.console.append(chunk, static_cast<std::size_t>(got) < room ? got : room);
  }
  close(console[0]);

  int status = 0;
  if (timed_out || !WaitUntil(pid, deadline, status)) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    timed_out = true;
  }
  outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  if (timed_out) {
    outcome.kind = RunOutcome::Kind::kTimedOut;
    unlink(reply_name.c_str());
  } else if (WIFSIGNALED(status)) {
    outcome.kind = RunOutcome::Kind::kSignalled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.kind = RunOutcome::Kind::kExited;
    outcome.code = WEXITSTATUS(status);
    if (outcome.code == 0) {
      // taken out of the directory while the lock is held: the next run,
      // ours or another session's, starts without it
      outcome.reply = open(reply_name.c_str(), O_RDONLY | O_CLOEXEC);
      if (outcome.reply >= 0) unlink(reply_name.c_str());
    }
  }
  return outcome;
}

void PrepareSignalsForRuns() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_SETMASK, &child, nullptr);
}

}  // namespace kelpod
