// The real host, through the file table, in a scratch directory: the
// working directory is <scratch>/node1, whose path is lower case and longer
// than the rules would allow a part to be.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/host.h"
#include "host/posix_host.h"
#include "support/raised.h"
#include "support/run_binary.h"

namespace kelpod {
namespace {

class PosixHostTest : public testing::Test {
 protected:
  PosixHostTest() {
    tree_.Put("node1/", "");
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) saved_ = here;
    if (chdir(tree_.At("node1").c_str()) != 0) ADD_FAILURE() << "chdir";
    PreparePosixProcess();  // a file-size limit is a failure, not a signal
    host_ = NewPosixFiles();
    files_ = std::make_unique<FileTable>(*host_);
  }
  ~PosixHostTest() override {
    files_.reset();
    host_.reset();
    if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

  // Files below the working directory.
  void Put(const std::string& relative, const std::string& bytes) { tree_.Put("node1/" + relative, bytes); }
  std::string At(const std::string& relative) const { return tree_.At("node1/" + relative); }
  std::optional<std::string> Get(const std::string& relative) const { return tree_.Get("node1/" + relative); }
  std::map<std::string, std::string> Snapshot() const { return tree_.Snapshot(); }

  Text FirstLine(const Text& name) {
    files_->OpenFile(name, 2, FileMode::ForInput);
    Text line = files_->ReadLine(2);
    files_->CloseFiles({2});
    return line;
  }

  // One operation of the file table on `name`, by its short name.
  int Raised(const std::string& operation, const Text& name) {
    return RaisedNumber([&] {
      if (operation == "exists") {
        if (files_->FindFile(name).empty()) throw RunError(kFileNotFound);
        return;
      }
      if (operation == "delete") {
        files_->DeleteFile(name);
        return;
      }
      FileMode mode = operation == "input"    ? FileMode::ForInput
                      : operation == "output" ? FileMode::ForOutput
                                              : FileMode::ForAppend;
      files_->OpenFile(name, 3, mode);
      files_->CloseFiles({3});
    });
  }

  ScratchTree tree_;
  std::string saved_;
  std::unique_ptr<HostFiles> host_;
  std::unique_ptr<FileTable> files_;
};

TEST_F(PosixHostTest, LooksUpEachPartWithoutRegardToCaseAnExactMatchWinning) {
  Put("p97/part97.txt", "lower\r\n");
  Put("Data/Sub/Notes.Txt", "mixed\r\n");
  Put("both/abc.txt", "lower\r\n");
  Put("both/Abc.TXT", "mixed\r\n");
  Put("both/ABC.TXT", "upper\r\n");
  tree_.Put("shared/kelpod.trl", "above\r\n");
  EXPECT_EQ(FirstLine("P97\\PART97.TXT"), "lower");
  EXPECT_EQ(FirstLine("data/sub\\notes.txt"), "mixed");
  EXPECT_EQ(FirstLine("both\\abc.txt"), "upper");
  EXPECT_EQ(FirstLine("..\\SHARED\\KELPOD.TRL"), "above");  // the real parent
  EXPECT_EQ(files_->FindFile("p97\\part97.txt"), "PART97.TXT");
  EXPECT_EQ(files_->FindFile("DATA\\SUB\\NOTES.TXT"), "NOTES.TXT");

  // Writing and deleting find the same entries; nothing new is made.
  files_->OpenFile("p97\\PART97.TXT", 1, FileMode::ForOutput);
  files_->WriteLine(1, "new");
  files_->CloseAllFiles();
  EXPECT_EQ(Get("p97/part97.txt"), "new\r\n");
  files_->DeleteFile("BOTH\\abc.txt");
  files_->DeleteFile("BOTH\\abc.txt");
  EXPECT_FALSE(Get("both/ABC.TXT"));
  EXPECT_EQ(Get("both/abc.txt").has_value() + Get("both/Abc.TXT").has_value(), 1);
  EXPECT_FALSE(Get("p97/PART97.TXT"));
}

TEST_F(PosixHostTest, CreatedFilesGetUpperCaseNames) {
  Put("p97/", "");
  files_->OpenFile("new.out", 1, FileMode::ForOutput);
  files_->OpenFile("P97\\error.log", 6, FileMode::ForAppend);
  files_->OpenFile("abcdefghi", 2, FileMode::ForOutput);
  files_->WriteLine(6, "logged");
  files_->CloseAllFiles();
  std::map<std::string, std::string> want = {
      {"node1/", ""}, {"node1/NEW.OUT", ""}, {"node1/ABCDEFGH.I", ""},
      {"node1/p97/", ""}, {"node1/p97/ERROR.LOG", "logged\r\n"},
  };
  EXPECT_EQ(Snapshot(), want);
}

TEST_F(PosixHostTest, RefusalsAndMissingPathsBecomeFailureNumbers) {
  Put("RO.TXT", "keep\r\n");
  tree_.MakeReadOnly("node1/RO.TXT");
  Put("ro-lower.txt", "keep\r\n");
  tree_.MakeReadOnly("node1/ro-lower.txt");
  Put("P97/IN.TXT", "in\r\n");
  struct Case {
    const char* operation;
    Text name;
    int want;
  };
  const Case cases[] = {
      // The owner-write bit clear is read-only, root or not.
      {"output", "RO.TXT", kPathFileAccessError},
      {"append", "ro-lower.txt", kPathFileAccessError},
      {"delete", "RO.TXT", kPathFileAccessError},
      {"input", "RO.TXT", 0},
      // A directory is never a file.
      {"input", "P97", kPathFileAccessError},
      {"output", "p97", kPathFileAccessError},
      {"append", "P97", kPathFileAccessError},
      {"delete", "P97", kFileNotFound},
      // A directory on the path that is not there, or is a file.
      {"input", "NODIR\\IN.TXT", kPathNotFound},
      {"output", "NODIR\\IN.TXT", kPathNotFound},
      {"append", "RO.TXT\\IN.TXT", kPathNotFound},
      {"delete", "NODIR\\IN.TXT", kFileNotFound},
      {"input", "P97\\MISSING.TXT", kFileNotFound},
      {"delete", "P97\\MISSING.TXT", kFileNotFound},
  };
  std::map<std::string, std::string> before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operation << " " << c.name);
    EXPECT_EQ(Raised(c.operation, c.name), c.want);
    EXPECT_EQ(Snapshot(), before);
  }
  EXPECT_EQ(files_->FindFile("RO.TXT"), "RO.TXT") << "read-only files count";
  EXPECT_EQ(files_->FindFile("P97"), "");
  EXPECT_EQ(files_->FindFile("NODIR\\IN.TXT"), "");
}

// A child process that holds a write lock on a file until it is let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      bool locked = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
      char c = locked ? 'L' : 'X';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)!read(release[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    locked_ = read(ready[0], &c, 1) == 1 && c == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (child_ > 0) waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  bool locked() const { return locked_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST_F(PosixHostTest, AFileLockedByAnotherProgramIsPermissionDenied) {
  Put("locked.txt", "kept\r\n");
  LockHolder holder(At("locked.txt"));
  ASSERT_TRUE(holder.locked());
  for (const char* operation : {"input", "output", "append"}) {
    SCOPED_TRACE(operation);
    EXPECT_EQ(Raised(operation, "LOCKED.TXT"), kPermissionDenied);
  }
  EXPECT_EQ(Get("locked.txt"), "kept\r\n") << "not emptied";
  EXPECT_EQ(files_->FindFile("LOCKED.TXT"), "LOCKED.TXT");
  holder.Release();
  EXPECT_EQ(Raised("output", "LOCKED.TXT"), 0);
  EXPECT_EQ(Get("locked.txt"), "");
}

// The descriptors this process has open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(PosixHostTest, HoldsNoDescriptorBetweenItsCalls) {
  Put("p97/part97.txt", "in\r\n");  // found through listings
  int before = OpenDescriptors();
  EXPECT_EQ(files_->FindFile("P97\\PART97.TXT"), "PART97.TXT");
  EXPECT_EQ(files_->FindFile("SUB\\NONE.TXT"), "");
  EXPECT_EQ(OpenDescriptors(), before);
  files_->OpenFile("P97\\PART97.TXT", 2, FileMode::ForInput);
  EXPECT_EQ(OpenDescriptors(), before + 1) << "the open file alone";
  files_->OpenFile("NEW.OUT", 1, FileMode::ForOutput);
  EXPECT_EQ(OpenDescriptors(), before + 2);
  files_->CloseAllFiles();
  files_->DeleteFile("new.out");
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PosixHostTest, ALinkIsFollowedOnlyWhereItsTargetExists) {
  ASSERT_EQ(symlink("nowhere.txt", At("DANGLE.TXT").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.txt", At("dangle2.txt").c_str()), 0);
  for (const char* name : {"DANGLE.TXT", "DANGLE2.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files_->FindFile(name), "");
    EXPECT_EQ(Raised("input", name), kFileNotFound);
    EXPECT_EQ(Raised("output", name), kPathFileAccessError);
    EXPECT_EQ(Raised("append", name), kPathFileAccessError);
    EXPECT_EQ(Raised("delete", name), kFileNotFound);
  }
  struct stat st;
  EXPECT_NE(stat(At("nowhere.txt").c_str(), &st), 0) << "nothing made through the link";
}

TEST_F(PosixHostTest, AFlockIsNoLockOfAnotherProgram) {
  Put("flocked.txt", "kept\r\n");
  int fd = open(At("flocked.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  for (const char* operation : {"input", "append", "output"}) EXPECT_EQ(Raised(operation, "FLOCKED.TXT"), 0) << operation;
  close(fd);
}

TEST_F(PosixHostTest, NoDescriptorLeftIsTooManyFiles) {
  Put("IN.TXT", "in\r\n");
  Put("lower.txt", "in\r\n");
  Put("SUB/IN.TXT", "in\r\n");
  struct Case {
    const char* operation;
    Text name;
    int left;  // descriptors free
    int number;
  };
  // Between its calls the host holds no descriptor: one left is enough
  // for any opening (a listing to find another spelling included), none
  // is too few. Existence tests and deletion need none.
  const Case cases[] = {
      {"input", "SUB/IN.TXT", 0, kTooManyFiles},
      {"input", "IN.TXT", 0, kTooManyFiles},
      {"input", "LOWER.TXT", 0, kTooManyFiles},
      {"output", "NEW.OUT", 0, kTooManyFiles},
      {"append", "IN.TXT", 0, kTooManyFiles},
      {"input", "SUB/IN.TXT", 1, 0},
      {"input", "IN.TXT", 1, 0},
      {"input", "LOWER.TXT", 1, 0},
      {"output", "NEW.OUT", 1, 0},
      {"delete", "NEW.OUT", 0, 0},
      {"exists", "SUB/IN.TXT", 0, 0},
  };
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // One call beforehand: a sanitizer that checks the host's calls needs
  // descriptors of its own the first time it sees them.
  ASSERT_EQ(files_->FindFile("IN.TXT"), "IN.TXT");
  ASSERT_EQ(files_->FindFile("SUB/IN.TXT"), "IN.TXT");
  low.rlim_cur = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operation << " " << c.name << ", " << c.left << " left");
    // Nothing may be reported while the descriptors are used up.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = fcntl(null_fd, F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
    for (int i = 0; i < c.left && !taken.empty(); ++i) {
      close(taken.back());
      taken.pop_back();
    }
    int raised = Raised(c.operation, c.name);
    for (int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(raised, c.number);
  }
  close(null_fd);
  EXPECT_EQ(Raised("output", "NEW.OUT"), 0) << "and the table goes on working";
}

TEST_F(PosixHostTest, AFileTooLargeIsDiskFullAndKeepsWhatWasWritten) {
  files_->OpenFile("big.out", 1, FileMode::ForOutput);
  files_->WriteText(1, std::string(100, 'b'));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  int raised = RaisedNumber([&] { files_->CloseAllFiles(); });
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(raised, kDiskFull);
  EXPECT_EQ(Get("BIG.OUT"), std::string(10, 'b'));
}

TEST_F(PosixHostTest, ALinkToARegularFileIsFollowed) {
  Put("target.txt", "via link\r\n");
  Put("dir/", "");
  ASSERT_EQ(symlink("target.txt", At("LINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink("dir", At("DIRLINK").c_str()), 0);
  EXPECT_EQ(FirstLine("link.txt"), "via link");
  EXPECT_EQ(files_->FindFile("LINK.TXT"), "LINK.TXT");
  files_->OpenFile("LINK.TXT", 1, FileMode::ForAppend);
  files_->WriteLine(1, "more");
  files_->CloseAllFiles();
  EXPECT_EQ(Get("target.txt"), "via link\r\nmore\r\n");
  // A link to a directory is no file.
  EXPECT_EQ(files_->FindFile("DIRLINK"), "");
  EXPECT_EQ(Raised("input", "DIRLINK"), kPathFileAccessError);
  // Deleting removes the link, not what it points to.
  files_->DeleteFile("LINK.TXT");
  struct stat st;
  EXPECT_NE(lstat(At("LINK.TXT").c_str(), &st), 0);
  EXPECT_EQ(Get("target.txt"), "via link\r\nmore\r\n");
}

TEST_F(PosixHostTest, WritingFollowsOnlyTheRunsOwnOrRootsLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give links to another user";
  Put("victim.txt", "kept\r\n");
  Put("own.txt", "own\r\n");
  // another user's links, to a file and to nothing; the run's own link to
  // another user's link; and the run's own link, which works
  struct Link {
    const char* name;
    const char* target;
    uid_t owner;
  };
  const Link links[] = {
      {"THEIRS.OUT", "victim.txt", 65534},
      {"NOTHING.OUT", "made.txt", 65534},
      {"chain.lnk", "victim.txt", 65534},
      {"CHAIN.OUT", "chain.lnk", 0},
      {"MINE.OUT", "own.txt", 0},
  };
  for (const Link& link : links) {
    ASSERT_EQ(symlink(link.target, At(link.name).c_str()), 0);
    ASSERT_EQ(lchown(At(link.name).c_str(), link.owner, link.owner), 0);
  }
  for (const char* name : {"THEIRS.OUT", "NOTHING.OUT", "CHAIN.OUT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised("output", name), kPathFileAccessError);
    EXPECT_EQ(Raised("append", name), kPathFileAccessError);
    EXPECT_EQ(FirstLine("THEIRS.OUT"), "kept") << "reading still follows any link";
  }
  EXPECT_EQ(Get("victim.txt"), "kept\r\n");
  EXPECT_FALSE(Get("made.txt")) << "a file was made through a link";
  files_->OpenFile("MINE.OUT", 1, FileMode::ForAppend);
  files_->WriteLine(1, "more");
  files_->CloseAllFiles();
  EXPECT_EQ(Get("own.txt"), "own\r\nmore\r\n");
}

}  // namespace
}  // namespace kelpod
