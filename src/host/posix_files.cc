// The real host's files: opening, reading, writing and removing them, each
// name found as the names on disk say (host/names.h) and each refusal of
// the system turned into the program's failure number.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "base/host.h"
#include "base/run_error.h"
#include "host/attributes.h"
#include "host/failure_numbers.h"
#include "host/few.h"
#include "host/locks.h"
#include "host/names.h"
#include "host/write_open.h"

namespace kelpod {

namespace {

[[noreturn]] void Raise(int number) { throw RunError(number); }

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How long opening ERROR.LOG waits for another run's lock.
constexpr std::chrono::seconds kLogLockWait{5};

class PosixFiles final : public HostFiles {
 public:
  std::string WorkingDirectory() override {
    if (working_directory_.empty()) {
      char buffer[PATH_MAX];
      // A working directory removed under the run has no path: it is
      // still reached through the process's own link to it, where nothing
      // can be found or made.
      working_directory_ = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/proc/self/cwd";
    }
    return working_directory_;
  }

  bool IsOrdinaryFile(const HostPath& path) override {
    if (path.parts.empty()) return false;
    struct stat st;
    std::string at = names_.Spelling(path);
    if (Stat(at, st)) return S_ISREG(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR) return false;
    Resolution found = names_.Resolve(path, WrittenIsMissing(path, at));
    return found.kind == Resolution::kFound && found.path != at && Stat(found.path, st) &&
           S_ISREG(st.st_mode);
  }

  int OpenForReading(const HostPath& path) override {
    const HostCall call = HostCall::kOpenForInput;
    std::string at = names_.Spelling(path);
    int fd = Open(at, O_RDONLY);
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = names_.Resolve(path, WrittenIsMissing(path, at));
      switch (found.kind) {
        case Resolution::kFound:
          break;
        case Resolution::kMissing:
        case Resolution::kLinkToNothing:
          Raise(kFileNotFound);
        case Resolution::kMissingDirectory:
          Raise(kPathNotFound);
        case Resolution::kRefused:
          Raise(FailureNumber(call, found.error));
      }
      fd = Open(found.path, O_RDONLY);
      if (fd < 0) Raise(FailureNumber(call, errno));
    }
    // What was opened is what counts, whatever a test saw before.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      Raise(kPathFileAccessError);
    }
    if (LockedByAnother(fd, F_RDLCK)) {
      ::close(fd);
      Raise(kPermissionDenied);
    }
    sizes_.Put(fd, st.st_size);
    return fd;
  }

  int OpenForWriting(const HostPath& path, WriteStart start, bool wait_for_lock) override {
    const HostCall call =
        start == WriteStart::kEmptied ? HostCall::kOpenForOutput : HostCall::kOpenForAppend;
    if (path.parts.empty()) Raise(kPathFileAccessError);
    // By the write rule (host/write_open.h): another user's link is no
    // way to a file, whatever it points to.
    std::string at = names_.Spelling(path);
    int fd = OpenToWrite(at, O_RDWR, false, 0);
    bool created = false;
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = names_.Resolve(path, WrittenIsMissing(path, at));
      switch (found.kind) {
        case Resolution::kFound:
          fd = OpenToWrite(found.path, O_RDWR, false, 0);
          if (fd < 0) Raise(FailureNumber(call, errno));
          break;
        case Resolution::kMissing:
          // A new file, with the name as the rules wrote it; one that
          // another run makes in the meantime is opened as it stands.
          fd = OpenToWrite(found.path, O_RDWR, true, 0666, &created);
          if (fd < 0) Raise(FailureNumber(call, errno));
          if (created) names_.Created(found);
          break;
        case Resolution::kLinkToNothing:
          Raise(FailureNumber(call, ENOENT));
        case Resolution::kMissingDirectory:
          Raise(kPathNotFound);
        case Resolution::kRefused:
          Raise(FailureNumber(call, found.error));
      }
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsReadOnly(st)) {
      ::close(fd);
      Raise(kPathFileAccessError);
    }
    if (wait_for_lock) {
      // An exclusive lock on the whole file, held until it is closed.
      int error = LockWithin(fd, kLogLockWait);
      if (error != 0) {
        ::close(fd);
        Raise(FailureNumber(HostCall::kLock, error));
      }
    } else if (!created && LockedByAnother(fd, F_WRLCK)) {  // none on a file just made
      ::close(fd);
      Raise(kPermissionDenied);
    }
    if (start == WriteStart::kEmptied && st.st_size != 0) {
      while (::ftruncate(fd, 0) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        Raise(kPathFileAccessError);
      }
    }
    return fd;
  }

  std::int64_t Size(int handle) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) Raise(FailureNumber(HostCall::kRead, errno));
    return st.st_size;
  }

  std::size_t ReadAt(int handle, std::int64_t offset, char* into, std::size_t count) override {
    // A file opened for reading is known to end where it ended then: a
    // short read that reaches there needs no second read to show it.
    const std::int64_t* size = sizes_.Find(handle);
    if (size != nullptr && offset >= *size) return 0;  // nor a read to show the end
    std::size_t got = 0;
    while (got < count) {
      ssize_t n = ::pread(handle, into + got, count - got, offset + static_cast<off_t>(got));
      if (n == 0) break;  // the end of the file
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        if (size != nullptr && offset + static_cast<std::int64_t>(got) >= *size) break;
        continue;
      }
      if (errno == EINTR) continue;
      Raise(FailureNumber(HostCall::kRead, errno));
    }
    return got;
  }

  void WriteAt(int handle, std::int64_t offset, const char* bytes, std::size_t count) override {
    while (count > 0) {
      ssize_t n = ::pwrite(handle, bytes, count, offset);
      if (n > 0) {
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      Raise(n == 0 ? kDiskFull : FailureNumber(HostCall::kWrite, errno));
    }
  }

  void Truncate(int handle, std::int64_t size) override {
    while (::ftruncate(handle, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) Raise(FailureNumber(HostCall::kWrite, errno));
    }
  }

  void Close(int handle) override {
    sizes_.Erase(handle);
    // The descriptor is given back whatever close says; what it says is
    // the last of the file's writes, which may have failed late.
    if (::close(handle) != 0 && errno != EINTR) Raise(FailureNumber(HostCall::kClose, errno));
  }

  void Remove(const HostPath& path) override {
    const HostCall call = HostCall::kRemove;
    if (path.parts.empty()) Raise(kFileNotFound);
    std::string at = names_.Spelling(path);
    struct stat st;
    if (!Stat(at, st)) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = names_.Resolve(path, WrittenIsMissing(path, at));
      if (found.kind == Resolution::kRefused) Raise(FailureNumber(call, found.error));
      if (found.kind != Resolution::kFound || !Stat(found.path, st)) Raise(kFileNotFound);
      at = found.path;
    }
    if (!S_ISREG(st.st_mode)) Raise(kFileNotFound);
    if (IsReadOnly(st)) Raise(kPathFileAccessError);
    if (::unlink(at.c_str()) != 0) Raise(FailureNumber(call, errno));
    names_.Removed(path, at);
  }

 private:
  // Whether the look at `at` just made found no entry at the name as the
  // rules wrote it, so that resolving the name need not look there again.
  static bool WrittenIsMissing(const HostPath& path, const std::string& at) {
    return errno == ENOENT && at == WrittenPath(path);
  }

  static bool Stat(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
  }

  static int Open(const std::string& path, int access) {
    for (;;) {
      int fd = ::open(path.c_str(), access | kOpenFlags);
      if (fd >= 0 || errno != EINTR) return fd;
    }
  }

  std::string working_directory_;
  NameResolver names_;
  // The sizes of the files open for reading, when they were opened.
  Few<int, std::int64_t> sizes_;
};

}  // namespace

std::unique_ptr<HostFiles> NewPosixFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace kelpod
