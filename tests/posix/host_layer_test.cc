// The host layer's pieces that every program shares, on the real machine:
// which entry a name means, the cut into lines, the bounded lock wait and
// the guard of the standard descriptors.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/descriptors.h"
#include "host/lines.h"
#include "host/locks.h"
#include "host/names.h"
#include "host/process.h"
#include "support/run_binary.h"

namespace kelpod {
namespace {

TEST(HostNames, AnExactSpellingWinsElseTheLeastInByteOrder) {
  ScratchTree tree;
  tree.Put("P97/part97.txt", "");
  tree.Put("P97/Part97.TXT", "");
  tree.Put("P97/PaRt97.TxT", "");
  tree.Put("P97/KELPOD.SEC", "");
  tree.Put("P97/kelpod.sec", "");
  tree.Put("p97/PART97.TXT", "");
  tree.Put("Data/Sub/notes.txt", "");
  tree.Put("data/Sub/NOTES.TXT", "");
  ASSERT_EQ(symlink("nowhere", tree.At("P97/KELPOD.TRL").c_str()), 0);
  tree.Put("P97/kelpod.trl", "");
  struct Case {
    std::vector<std::string> parts;
    std::optional<std::string> found;  // relative to the tree
  } cases[] = {
      {{"P97", "PART97.TXT"}, "P97/PaRt97.TxT"},  // "PaRt97" < "Part97" < "part97"
      {{"P97", "KELPOD.SEC"}, "P97/KELPOD.SEC"},  // exact
      {{"DATA", "SUB", "NOTES.TXT"}, "Data/Sub/notes.txt"},
      {{"P97", "KELPOD.TRL"}, std::nullopt},  // exact, but a link to nothing
      {{"P97", "KELPOD.REP"}, std::nullopt},
      {{"Q97", "PART97.TXT"}, std::nullopt},
      {{"P97"}, "P97"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> found = FindOnDisk(tree.path(), c.parts);
    std::optional<std::string> expected;
    if (c.found) expected = tree.At(*c.found);
    EXPECT_EQ(found, expected) << c.parts.back();
  }
  EXPECT_EQ(FindOnDisk(tree.path(), {}), tree.path());
  EXPECT_EQ(PathOfEntry(tree.At("P97"), "PART97.TXT"), tree.At("P97/PaRt97.TxT"));
  EXPECT_EQ(PathOfEntry(tree.At("P97"), "KELPOD.REP"), tree.At("P97/KELPOD.REP"));
  // The entry a look-up lands on, a link to nothing before another spelling.
  EXPECT_EQ(EntryMeant(tree.At("P97"), "KELPOD.TRL"), "KELPOD.TRL");
  EXPECT_EQ(EntryMeant(tree.At("P97"), "PART97.TXT"), "PaRt97.TxT");
  EXPECT_EQ(EntryMeant(tree.At("P97"), "KELPOD.REP"), std::nullopt);
}

TEST(HostLines, CarriageReturnLineFeedAndThePairEachEndOneLine) {
  struct Case {
    std::string_view bytes;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two ends
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\n", {"a", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.bytes), c.lines) << c.bytes;
}

TEST(HostDescriptors, ReadsAndWritesWholeUpToTheCapAndSaysWhyNot) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(WriteAll(ends[1], "abcdef"), 0);
  close(ends[1]);
  std::string got = "<";
  EXPECT_EQ(ReadAll(ends[0], got, 4), 0);
  EXPECT_EQ(got, "<abcd");
  EXPECT_EQ(ReadAll(ends[0], got), 0);
  EXPECT_EQ(got, "<abcdef");
  EXPECT_EQ(WriteAll(ends[0], "x"), EBADF);
  EXPECT_EQ(ReadAll(ends[1], got), EBADF);
  EXPECT_EQ(got, "<abcdef");
  close(ends[0]);
}

// A child that holds a write lock on `path` until its pipe is closed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      close(release[1]);
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char byte;
    held_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  bool held() const { return held_; }
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(HostLocks, AWaitEndsWhenTheTimeIsUpEvenWithItsSignalBlocked) {
  ScratchTree tree;
  tree.Put("ERROR.LOG", "");
  int fd = open(tree.At("ERROR.LOG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    LockHolder other(tree.At("ERROR.LOG"));
    ASSERT_TRUE(other.held());
    EXPECT_EQ(LockWithin(fd, std::chrono::milliseconds(0)), EAGAIN);
    // A program that blocks every signal still gets its wait ended.
    sigset_t all, saved;
    sigfillset(&all);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &all, &saved), 0);
    int error = LockWithin(fd, std::chrono::milliseconds(50));
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &saved, &after);
    EXPECT_TRUE(error == EAGAIN || error == EACCES) << error;
    EXPECT_EQ(sigismember(&after, SIGRTMIN), 1);  // the mask is put back
    other.Release();
  }
  EXPECT_EQ(LockWithin(fd, std::chrono::milliseconds(50)), 0);
  close(fd);
}

TEST(HostProcess, ClosedStandardDescriptorsAreTakenByDevNull) {
  for (int closed : {0b001, 0b010, 0b100, 0b101, 0b111}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int fd = 0; fd < 3; ++fd) {
        if (closed & (1 << fd)) close(fd);
      }
      GuardStandardDescriptors();
      struct stat null, st;
      if (stat("/dev/null", &null) != 0) _exit(2);
      for (int fd = 0; fd < 3; ++fd) {
        if (fstat(fd, &st) != 0) _exit(3);
        if ((closed & (1 << fd)) && st.st_rdev != null.st_rdev) _exit(4);
      }
      int next = open("/dev/null", O_RDONLY);
      _exit(next > 2 ? 0 : 5);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << closed << " " << status;
  }
}

}  // namespace
}  // namespace kelpod
