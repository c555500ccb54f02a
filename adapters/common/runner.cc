#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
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

// The set-up of a run's spawn: what it is given, and how it starts. Each
// call's result is checked; the first that fails is the run's `error`.
class SpawnSetup {
 public:
  SpawnSetup(int console, int lock) {
    if (Take(posix_spawn_file_actions_init(&files_))) have_files_ = true;
    if (Take(posix_spawnattr_init(&attributes_))) have_attributes_ = true;
    if (!have_files_ || !have_attributes_) return;
    Take(posix_spawn_file_actions_addopen(&files_, 0, "/dev/null", O_RDONLY, 0));
    Take(posix_spawn_file_actions_adddup2(&files_, console, 1));
    Take(posix_spawn_file_actions_adddup2(&files_, console, 2));
    // the run holds the lock with us, and on after us should we die first
    Take(posix_spawn_file_actions_adddup2(&files_, lock, kRunLockDescriptor));
    // its own process group, so that a time-out kills whatever it started
    Take(posix_spawnattr_setpgroup(&attributes_, 0));
    sigset_t none;
    sigemptyset(&none);
    Take(posix_spawnattr_setsigmask(&attributes_, &none));
    sigset_t reset;
    sigemptyset(&reset);
    sigaddset(&reset, SIGPIPE);
    sigaddset(&reset, SIGALRM);
    Take(posix_spawnattr_setsigdefault(&attributes_, &reset));
    Take(posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~SpawnSetup() {
    if (have_files_) posix_spawn_file_actions_destroy(&files_);
    if (have_attributes_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int error() const { return error_; }
  const posix_spawn_file_actions_t* files() const { return &files_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  bool Take(int result) {
    if (result != 0 && error_ == 0) error_ = result;
    return result == 0;
  }

  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attributes_;
  bool have_files_ = false;
  bool have_attributes_ = false;
  int error_ = 0;
};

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
  int spawned;
  {
    SpawnSetup setup(console[1], settings.lock);
    spawned = setup.error();
    if (spawned == 0) {
      spawned = posix_spawn(&pid, settings.program.c_str(), setup.files(), setup.attributes(),
                            argv.data(), environ);
    }
  }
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
