#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/locks.h"
#include "host/names.h"

extern char** environ;

namespace kelpod {

namespace {

using Clock = std::chrono::steady_clock;

// Holds the lock file's lock for as long as it lives.
class RunLock {
 public:
  // Waits up to `limit` for the lock; `held()` tells whether it came.
  RunLock(int fd, std::chrono::milliseconds limit) : fd_(fd), held_(FlockWithin(fd, limit) == 0) {}
  ~RunLock() {
    if (held_) flock(fd_, LOCK_UN);
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_;
};

int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

enum class Waited { kEnded, kTimedOut, kFailed };

// Waits for `pid` until `deadline`. kFailed, with errno, when the child
// cannot be waited for: nothing is known of how it ended.
Waited WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return Waited::kEnded;
    if (done < 0 && errno != EINTR) return Waited::kFailed;
    int left = Remaining(deadline);
    if (left == 0) return Waited::kTimedOut;
    timespec wait{left / 1000, (left % 1000) * 1000000L};
    sigtimedwait(&child, nullptr, &wait);  // a stale SIGCHLD only loops once more
  }
}

// The reply file `name` as the run left it: opened without following a
// link, and kept only when it is a regular file of this program's user.
int TakeReply(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts `program` with `argv` in a child of its own, as a run is started:
// standard input from /dev/null, standard output and error into
// `console`, the lock at kRunLockDescriptor, its own process group (so
// that a time-out kills whatever it started), no signal blocked, SIGPIPE
// and SIGALRM at their defaults, and a death signal: should this adapter
// die first, the run dies with it. 0 with the child's `pid`, or the errno
// of the first step that failed, the child's own told through a pipe.
int Spawn(const std::string& program, char* const argv[], int console, int lock, pid_t& pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  pid = fork();
  if (pid < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (pid == 0) {
    auto fail = [&report](int error) {
      ssize_t told = write(report[1], &error, sizeof error);
      _exit(told == sizeof error ? 127 : 126);
    };
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (getppid() != parent) _exit(127);  // gone before the death signal was set
    if (setpgid(0, 0) != 0) fail(errno);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) != 0 || dup2(console, 1) != 1 || dup2(console, 2) != 2) {
      fail(errno);
    }
    // the run holds the lock with us, and on after us until its death
    if (lock == kRunLockDescriptor ? fcntl(lock, F_SETFD, 0) != 0
                                   : dup2(lock, kRunLockDescriptor) != kRunLockDescriptor) {
      fail(errno);
    }
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR || signal(SIGALRM, SIG_DFL) == SIG_ERR) fail(errno);
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail(errno);
    execve(program.c_str(), argv, environ);
    fail(errno);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == 0) return 0;  // the report's end closed by the exec
  // it did not start: reaped here, its failure the run's
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return got == sizeof error ? error : EIO;
}

}  // namespace

int OpenRunLock(std::string& why) {
  int fd = open(kRunLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = std::string("cannot open the lock file ") + kRunLockName + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  const char* wrong = nullptr;
  if (fstat(fd, &st) != 0) {
    wrong = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    wrong = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    wrong = "another user's file";
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
    wrong = "open to other users";
  }
  if (wrong != nullptr) {
    close(fd);
    why = std::string("the lock file ") + kRunLockName + " is refused: " + wrong;
    return -1;
  }
  return fd;
}

RunOutcome RunRequest(const RunSettings& settings, const std::vector<std::string>& arguments,
                      const std::string& reply_name) {
  RunOutcome outcome;
  RunLock lock(settings.lock, settings.lock_limit);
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

  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int spawned = Spawn(settings.program, argv.data(), console[1], settings.lock, pid);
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
  Waited waited = timed_out ? Waited::kTimedOut : WaitUntil(pid, deadline, status);
  int wait_error = errno;
  if (waited != Waited::kEnded) {
    kill(-pid, SIGKILL);
    if (waited == Waited::kTimedOut) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // the reply under the spelling that kelpod's look-up of its name finds,
  // which need not be the name's own
  const std::string reply = PathOfEntry(".", reply_name);

  if (waited == Waited::kFailed) {
    // how it ended is not known: whatever it left is no reply
    outcome.kind = RunOutcome::Kind::kNotRun;
    outcome.code = wait_error;
  } else if (waited == Waited::kTimedOut) {
    outcome.kind = RunOutcome::Kind::kTimedOut;
    unlink(reply.c_str());
  } else if (WIFSIGNALED(status)) {
    outcome.kind = RunOutcome::Kind::kSignalled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.kind = RunOutcome::Kind::kExited;
    outcome.code = WEXITSTATUS(status);
    if (outcome.code == 0) {
      // taken out of the directory while the lock is held: the next run,
      // ours or another session's, starts without it
      outcome.reply = TakeReply(reply);
      if (outcome.reply >= 0) unlink(reply.c_str());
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
