// Runs at the same time in one working directory, as a BBS with many ports
// starts them: every failing run leaves one whole record in ERROR.LOG, none
// run into another, and the runs for different users never disturb each
// other's replies.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

using namespace small;

constexpr int kRuns = 200;

// Starts the program in `directory` without waiting for it, its standard
// output going to the file `out`. With a `barrier` (a pipe) the child waits
// before it starts the program until the test closes the pipe's writing
// end, so that all of them start together.
pid_t Start(const std::string& directory, const std::vector<std::string>& arguments, const std::string& out,
            const RunLimits& limits, const int* barrier = nullptr) {
  pid_t child = ::fork();
  if (child != 0) return child;
  if (barrier != nullptr) {
    ::close(barrier[1]);
    char byte;
    while (::read(barrier[0], &byte, 1) > 0) {
    }
  }
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0) ::_exit(kChildSetupFailed);
  PrepareChild(out_fd, directory, limits);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(kProgram.c_str(), argv.data());
  ::_exit(127);
}

int Wait(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How many of `children` wait for a lock on the file with inode `inode`,
// as /proc/locks tells (a waiting entry reads "N: -> POSIX ADVISORY WRITE
// pid major:minor:inode start end"); -1 when the kernel does not tell.
// Only the test's own children count: other processes come and go.
int WaitingForLock(ino_t inode, const std::set<pid_t>& children) {
  std::ifstream locks("/proc/locks");
  if (!locks) return -1;
  std::string inode_end(1, ':');
  inode_end += std::to_string(inode);
  std::set<pid_t> waiting;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, device;
    long pid = 0;
    if (!(fields >> number >> arrow) || arrow != "->") continue;
    if (!(fields >> kind >> advisory >> mode >> pid >> device)) continue;
    if (device.size() < inode_end.size() ||
        device.compare(device.size() - inode_end.size(), inode_end.size(), inode_end) != 0) {
      continue;
    }
    if (children.count(static_cast<pid_t>(pid))) waiting.insert(static_cast<pid_t>(pid));
  }
  return static_cast<int>(waiting.size());
}

std::string User(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "U%03d", i);
  return name;
}

// The users fail in three ways, by turns: the disk fills up while the help
// text is copied into their reply (which keeps what it took), their reply
// file's name is taken by a directory, or their reply file's name holds a
// wildcard.
enum class Failure { kDiskFull, kReplyIsDirectory, kWildcard };
Failure FailureOf(int i) { return static_cast<Failure>(i % 3); }

constexpr long kFileSize = 40000;  // above what ERROR.LOG reaches, below the help text

TEST(Concurrency, FailingRunsLeaveOneWholeRecordEach) {
  ScratchTree tree;
  ScratchTree outputs;  // the runs' standard output, outside their directory
  PutWorkingDirectory(tree);
  std::string help;
  for (int i = 0; help.size() < 2 * kFileSize; ++i) {
    help += std::string("Help line ") + std::to_string(i) + " of a long help text.\r\n";
  }
  tree.Put("P97/KELPOD.REP", help);
  const std::string history = LogRecord(53, "P97/PART97.TXT");
  tree.Put("ERROR.LOG", history);
  for (int i = 0; i < kRuns; ++i) {
    if (FailureOf(i) == Failure::kReplyIsDirectory) tree.Put(User(i) + ".OUT/", "");
  }

  // The log is held until every run waits for it (or nearly the time a
  // run waits): then many of them are under way at once.
  int log_fd = ::open(tree.At("ERROR.LOG").c_str(), O_RDWR);
  ASSERT_GE(log_fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(log_fd, F_SETLKW, &lock), 0);
  struct stat log_stat;
  ASSERT_EQ(::fstat(log_fd, &log_stat), 0);

  std::vector<pid_t> children;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> request =
        FailureOf(i) == Failure::kWildcard ? std::vector<std::string>{std::string("@") + User(i) + "*S"}
                                           : std::vector<std::string>{std::string("@") + User(i), "*?"};
    RunLimits limits;
    if (FailureOf(i) == Failure::kDiskFull) limits.file_size = kFileSize;
    children.push_back(Start(tree.path(), request, outputs.At(User(i)), limits));
  }
  // A run waits 5 seconds at most for the log: it is let go before the
  // first of them could give up, whether or not all are waiting by then
  // (on a slow machine some are still starting).
  std::set<pid_t> ours(children.begin(), children.end());
  int held = -1;
  auto deadline = started + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < deadline) {
    held = WaitingForLock(log_stat.st_ino, ours);
    if (held < 0 || held >= kRuns) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (held >= 0) {
    EXPECT_GE(held, 1) << "runs waiting for the log at once";
  }
  RecordProperty("runs_held_at_once", held);
  std::printf("runs held at once, waiting for the log: %d\n", held);
  ::close(log_fd);  // let them go

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(User(i));
    EXPECT_EQ(Wait(children[i]), 0);
    std::string out = outputs.Get(User(i)).value_or("");
    std::optional<std::string> reply = tree.Get(User(i) + ".OUT");
    switch (FailureOf(i)) {
      case Failure::kDiskFull:
        EXPECT_EQ(out, ScreenReport(61, "Disk full"));
        EXPECT_TRUE(SameBytes(reply, help.substr(0, kFileSize))) << "the reply keeps what the disk took";
        break;
      case Failure::kReplyIsDirectory:
        EXPECT_EQ(out, ScreenReport(75, "Path/File access error"));
        EXPECT_EQ(reply, std::nullopt);
        break;
      case Failure::kWildcard:
        EXPECT_EQ(out, ScreenReport(64, "Bad file name"));
        EXPECT_EQ(reply, std::nullopt);
        break;
    }
  }

  // The history, then one whole record per run, in the order they took the
  // log: cut into records, the log holds exactly the records wanted.
  std::string log = tree.Get("ERROR.LOG").value_or("");
  ASSERT_EQ(log.compare(0, history.size(), history), 0) << "the log keeps its history";
  std::vector<std::string> got;
  const std::string end = kRecordEnd + "\r\n";
  for (std::size_t at = history.size(); at < log.size();) {
    std::size_t stop = log.find(end, at);
    std::size_t next = stop == std::string::npos ? log.size() : stop + end.size();
    got.push_back(log.substr(at, next - at));
    at = next;
  }
  std::vector<std::string> want;
  for (int i = 0; i < kRuns; ++i) {
    switch (FailureOf(i)) {
      case Failure::kDiskFull:
        want.push_back(LogRecord(61, "P97/KELPOD.REP"));
        break;
      case Failure::kReplyIsDirectory:
        want.push_back(LogRecord(75, User(i) + ".OUT"));
        break;
      case Failure::kWildcard:
        want.push_back(LogRecord(64, "KELPOD.CFG"));
        break;
    }
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got.size(), want.size()) << "records";
  EXPECT_TRUE(got == want) << "every record whole, none lost, none run into another";
}

// Each record reaches the log in a single write, so that no other writer
// can come between its lines even without the lock.
TEST(Concurrency, RecordGoesOutInOneWrite) {
  if (!kCanTrace) GTEST_SKIP() << "tracing the program is written for x86-64";
  ScratchTree tree;
  PutWorkingDirectory(tree);
  tree.Put("ERROR.LOG", LogRecord(53, "P97/PART97.TXT"));
  tree.Put("ABC.OUT/", "");  // the help reply cannot be written: 75
  std::vector<unsigned long long> writes;  // the byte counts
  RunResult run = RunTraced(tree.path(), {"@ABC", "*?"}, [&](const SyscallEntry& call) {
    std::optional<int> fd = call.WrittenDescriptor();
    if (!fd) return;
    std::string path = call.DescriptorPath(*fd);
    if (path.size() >= 10 && path.compare(path.size() - 10, 10, "/ERROR.LOG") == 0) {
      writes.push_back(call.arguments[2]);
    }
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ScreenReport(75, "Path/File access error"));
  ASSERT_EQ(writes.size(), 1u) << "writes to ERROR.LOG";
  EXPECT_EQ(writes[0], LogRecord(75, "ABC.OUT").size());
  EXPECT_EQ(tree.Get("ERROR.LOG"), LogRecord(53, "P97/PART97.TXT") + LogRecord(75, "ABC.OUT"));
}

// Which request each user of the next test makes, by turns.
const std::vector<std::vector<std::string>> kRequests = {
    {"*97.1"}, {"*97.3"}, {"*S"}, {"*A"}, {"*A", "1"}, {"*?"}, {"*I"}, {"*X"}, {"*97.119"},
};

TEST(Concurrency, RunsForDifferentUsersKeepToTheirOwnReplies) {
  // What each request gets from a run alone.
  std::vector<std::string> alone;
  for (const std::vector<std::string>& request : kRequests) {
    ScratchTree solo;
    PutWorkingDirectory(solo);
    ::unlink(solo.At("P97/KELPOD.TRL").c_str());
    std::vector<std::string> arguments{"@SOLO"};
    arguments.insert(arguments.end(), request.begin(), request.end());
    RunResult run = RunIn(kProgram, solo.path(), arguments);
    ASSERT_EQ(run.status, 0);
    alone.push_back(solo.Get("SOLO.OUT").value_or("(none)"));
  }

  ScratchTree tree;
  ScratchTree outputs;
  PutWorkingDirectory(tree);
  // No trailer: the help replies race to make it, the look-ups to find it.
  ::unlink(tree.At("P97/KELPOD.TRL").c_str());
  for (int i = 0; i < kRuns; ++i) {
    tree.Put(User(i) + ".OUT", std::string("a stale reply of ") + User(i) + "\r\n");
  }

  int barrier[2];
  ASSERT_EQ(::pipe(barrier), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> arguments{std::string("@") + User(i)};
    const std::vector<std::string>& request = kRequests[i % kRequests.size()];
    arguments.insert(arguments.end(), request.begin(), request.end());
    children.push_back(Start(tree.path(), arguments, outputs.At(User(i)), {}, barrier));
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // all go

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(User(i));
    EXPECT_EQ(Wait(children[i]), 0);
    EXPECT_EQ(outputs.Get(User(i)), "");
    EXPECT_TRUE(SameBytes(tree.Get(User(i) + ".OUT"), alone[i % kRequests.size()]));
  }
  EXPECT_EQ(tree.Get("ERROR.LOG"), std::nullopt);
  EXPECT_EQ(tree.Get("P97/KELPOD.TRL"), "") << "made once, empty";
}

}  // namespace
}  // namespace kelpod::e2e
