// The runner that every adapter shares: its wait for the runs' lock ends
// within its limit, whatever the caller's signals; no other user can take
// that lock; a run dies with its adapter and holds the lock till it is
// gone; a run that cannot be waited for is no success; and a reply is
// taken only as the run's own regular file, under the spelling kelpod finds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "runner.h"

namespace kelpod {
namespace {

// A scratch working directory, entered for the test's span and removed
// after it with all it holds.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    char path[] = "/tmp/kelpod-runner-XXXXXX";
    if (mkdtemp(path) != nullptr) path_ = path;
    chmod(path, 0755);
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) previous_ = here;
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
  }
  ~WorkingDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) return;
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Runs `body` in a child and waits at most 20 s for its exit status, so
// that a wait without end cannot hang the tests; -1 when it did not end.
template <typename Body>
int InChild(Body body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// As the adapters have it for their runs.
void BlockChildSignals() {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_SETMASK, &child, nullptr);
}

RunSettings Settings(const std::string& program, int lock) {
  RunSettings settings;
  settings.program = program;
  settings.run_limit = std::chrono::seconds(5);
  settings.lock_limit = std::chrono::milliseconds(200);
  settings.lock = lock;
  return settings;
}

TEST(RunRequest, TheWaitForABusyLockEndsWithinItsLimit) {
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  std::string why;
  int held = OpenRunLock(why);
  ASSERT_GE(held, 0) << why;
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // With the timers' signals blocked by the caller, and with limits so
  // short that the timer may fire before the wait has begun.
  int status = InChild([] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    sigaddset(&blocked, SIGALRM);
    sigaddset(&blocked, SIGRTMIN);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    std::string why;
    RunSettings settings = Settings("/bin/true", OpenRunLock(why));
    int busy = 0;
    for (int n = 0; n < 200; ++n) {
      settings.lock_limit = std::chrono::milliseconds(n % 3);
      RunOutcome outcome = RunRequest(settings, {"@N0CALL", "*I"}, "N0CALL.OUT");
      busy += outcome.kind == RunOutcome::Kind::kBusy;
    }
    return busy == 200 ? 0 : 1;
  });
  close(held);
  ASSERT_NE(status, -1) << "a wait for the lock did not end";
  EXPECT_EQ(status, 0) << "a run was not refused as busy";
}

TEST(RunRequest, NoOtherUserCanHoldTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  std::string why;
  int lock = OpenRunLock(why);
  ASSERT_GE(lock, 0) << why;
  struct stat st {};
  ASSERT_EQ(fstat(lock, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Another user locks all it can reach: the directory, and the lock file
  // if it could open it; then it waits while the service runs.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t other = fork();
  if (other == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int directory = open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0 || flock(directory, LOCK_EX) != 0) _exit(3);
    int file = open(kRunLockName, O_RDONLY);
    if (file >= 0 && flock(file, LOCK_EX) == 0) _exit(4);
    if (write(ready[1], "x", 1) != 1) _exit(5);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char got = 0;
  bool locked = read(ready[0], &got, 1) == 1;
  close(ready[0]);
  RunOutcome outcome;
  if (locked) {
    outcome = RunRequest(Settings("/bin/true", lock), {}, "N0CALL.OUT");
  }
  kill(other, SIGKILL);
  int status = 0;
  waitpid(other, &status, 0);
  close(lock);
  ASSERT_TRUE(locked) << "the other user's set-up failed with " << WEXITSTATUS(status);
  EXPECT_EQ(outcome.kind, RunOutcome::Kind::kExited);
}

TEST(RunRequest, ALockFileThatIsNotTheServicesOwnIsRefused) {
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  std::string why;
  ASSERT_EQ(symlink("elsewhere", kRunLockName), 0);
  EXPECT_EQ(OpenRunLock(why), -1);
  EXPECT_EQ(access("elsewhere", F_OK), -1) << "a file was made through the link";
  unlink(kRunLockName);
  if (geteuid() == 0) {
    int planted = open(kRunLockName, O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(fchown(planted, 65534, 65534), 0);
    close(planted);
    EXPECT_EQ(OpenRunLock(why), -1);
    EXPECT_NE(why.find("another user's"), std::string::npos) << why;
  }
}

TEST(RunRequest, ARunThatCannotBeWaitedForIsNoSuccess) {
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  // Children that reap themselves: waitpid fails. The reply left is not
  // taken, whatever it holds.
  int status = InChild([] {
    signal(SIGCHLD, SIG_IGN);
    std::string why;
    RunSettings settings = Settings("/bin/sh", OpenRunLock(why));
    RunOutcome outcome = RunRequest(settings, {"-c", "echo cut > N0CALL.OUT"}, "N0CALL.OUT");
    return outcome.kind == RunOutcome::Kind::kNotRun && outcome.reply < 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST(RunRequest, ARunDiesWithItsAdapterAndHoldsTheLockTillItIsGone) {
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  pid_t adapter = fork();
  if (adapter == 0) {
    BlockChildSignals();
    std::string why;
    RunSettings settings = Settings("/bin/sh", OpenRunLock(why));
    RunRequest(settings, {"-c", "touch started; sleep 2; touch ended"}, "N0CALL.OUT");
    _exit(0);
  }
  for (int n = 0; n < 500 && access("started", F_OK) != 0; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(adapter, SIGKILL);
  int status = 0;
  waitpid(adapter, &status, 0);
  std::string why;
  int lock = OpenRunLock(why);
  ASSERT_GE(lock, 0) << why;
  ASSERT_EQ(access("started", F_OK), 0) << "the run did not start";
  // the run's shell is killed with its adapter; what it started (the
  // sleep) still holds the lock, so nothing of the run is left writing
  // while another run has it
  EXPECT_NE(flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock was free while the run went on";
  int status_after = InChild([lock] { return flock(lock, LOCK_EX) == 0 ? 0 : 1; });
  close(lock);
  EXPECT_EQ(status_after, 0);
  EXPECT_NE(access("ended", F_OK), 0) << "the run outlived its adapter";
}

TEST(RunRequest, AReplyIsTakenOnlyAsTheRunsOwnRegularFile) {
  WorkingDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  int status = InChild([] {
    BlockChildSignals();
    std::string why;
    RunSettings settings = Settings("/bin/sh", OpenRunLock(why));
    int fd = open("secret", O_WRONLY | O_CREAT, 0600);
    if (fd < 0 || write(fd, "secret\n", 7) != 7) return 9;
    close(fd);
    // a link to another file where the reply should be
    RunOutcome linked =
        RunRequest(settings, {"-c", "ln -s secret N0CALL.OUT"}, "N0CALL.OUT");
    if (linked.kind != RunOutcome::Kind::kExited || linked.reply >= 0) return 1;
    unlink("N0CALL.OUT");
    if (geteuid() == 0) {
      RunOutcome foreign = RunRequest(
          settings, {"-c", "echo x > N0CALL.OUT && chown 65534 N0CALL.OUT"}, "N0CALL.OUT");
      if (foreign.kind != RunOutcome::Kind::kExited || foreign.reply >= 0) return 2;
      unlink("N0CALL.OUT");
    }
    RunOutcome own = RunRequest(settings, {"-c", "echo x > N0CALL.OUT"}, "N0CALL.OUT");
    if (own.reply < 0 || access("N0CALL.OUT", F_OK) == 0) return 3;
    // a reply that kelpod's look-up finds under another spelling
    RunOutcome spelt = RunRequest(settings, {"-c", "echo x > n0call.out"}, "N0CALL.OUT");
    return spelt.reply >= 0 && access("n0call.out", F_OK) != 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kelpod
