// The runner that every adapter shares: its wait for the working
// directory's lock ends within its limit, whatever the caller's signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "runner.h"

namespace kelpod {
namespace {

TEST(RunRequest, TheWaitForABusyDirectoryEndsWithinItsLimit) {
  char path[] = "/tmp/kelpod-runner-XXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  int held = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // In a child, so that a wait without end cannot hang the tests: with
  // SIGALRM blocked by the caller, and with limits so short that the alarm
  // may come before the wait has begun.
  pid_t child = fork();
  if (child == 0) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    sigaddset(&blocked, SIGALRM);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    RunSettings settings;
    settings.program = "/bin/true";
    settings.run_limit = std::chrono::seconds(1);
    settings.directory_lock = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int busy = 0;
    for (int n = 0; n < 200; ++n) {
      settings.lock_limit = std::chrono::milliseconds(n % 3);
      RunOutcome outcome = RunRequest(settings, {"@N0CALL", "*I"}, "N0CALL.OUT");
      busy += outcome.kind == RunOutcome::Kind::kBusy;
    }
    _exit(busy == 200 ? 0 : 1);
  }
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(held);
  rmdir(path);
  ASSERT_TRUE(ended) << "a wait for the lock did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run was not refused as busy";
}

}  // namespace
}  // namespace kelpod
