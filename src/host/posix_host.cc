// The real host: a POSIX file system and a terminal (or whatever standard
// output is).
//
// How the program's DOS-shaped world lies on this machine:
//  - drive C is the root; a name without a leading separator stands in the
//    working directory, whose own path is taken as it is;
//  - each part below that is looked up in its directory without regard to
//    letter case, an entry that matches exactly winning; a created file gets
//    the upper-case name the rules wrote;
//  - a regular file (a link to one followed) is an ordinary file; one whose
//    owner-write bit is clear is read-only, whoever runs the program;
//  - a POSIX record lock that another process holds on a file is the
//    "locked by another program" of the rules.
//
// A name goes in, a file comes out: the host resolves names to paths and
// holds no descriptor between its calls but those of the open files. A
// part's spelling on disk is looked for in a listing of its directory only
// when the name as written is not there; a directory is listed once a run,
// and the spellings found are remembered (names, never descriptors).

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/host.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "host/failure_numbers.h"
#include "host/posix_host.h"

namespace kelpod {

namespace {

[[noreturn]] void Raise(int number) { throw RunError(number); }

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How long opening ERROR.LOG waits for another run's lock.
constexpr int kLogLockWaitSeconds = 5;

std::string Join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// A few values by key, looked up in order: a run keeps a handful.
template <typename Key, typename Value>
class Few {
 public:
  Value* Find(const Key& key) {
    for (auto& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  Value& Put(const Key& key, Value value) {
    if (Value* old = Find(key)) return *old = std::move(value);
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  void Erase(const Key& key) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

 private:
  std::vector<std::pair<Key, Value>> entries_;
};

// The names in the directories listed this run, each directory once. A
// listing is kept as the names one after the other, each ended by a NUL:
// a directory of thousands of files costs one block, not a string each.
class Listings {
 public:
  // The entry of `directory` that matches `part` without regard to case,
  // the first in byte order; nothing when none does or the directory
  // cannot be listed (only the name as written is then found). `no_handle`
  // tells that a listing failed for want of a descriptor.
  std::optional<std::string> Match(const std::string& directory, const std::string& part,
                                   bool& no_handle) {
    const std::string* names = Names(directory, no_handle);
    if (names == nullptr) return std::nullopt;
    std::optional<std::string_view> best;
    for (std::size_t at = 0; at < names->size();) {
      std::size_t end = names->find('\0', at);
      std::string_view name(names->data() + at, end - at);
      at = end + 1;
      if (SameWithoutCase(name, part) && (!best || name < *best)) best = name;
    }
    if (!best) return std::nullopt;
    return std::string(*best);
  }

  void Added(const std::string& directory, const std::string& name) {
    std::string* names = by_directory_.Find(directory);
    if (names == nullptr || Find(*names, name) != std::string::npos) return;
    names->append(name).push_back('\0');
  }

  void Removed(const std::string& directory, const std::string& name) {
    std::string* names = by_directory_.Find(directory);
    if (names == nullptr) return;
    std::size_t at = Find(*names, name);
    if (at != std::string::npos) names->erase(at, name.size() + 1);
  }

 private:
  // Where `name` starts in `names`, or npos.
  static std::size_t Find(const std::string& names, const std::string& name) {
    for (std::size_t at = 0; at < names.size();) {
      std::size_t end = names.find('\0', at);
      if (names.compare(at, end - at, name) == 0) return at;
      at = end + 1;
    }
    return std::string::npos;
  }

  const std::string* Names(const std::string& directory, bool& no_handle) {
    if (const std::string* names = by_directory_.Find(directory)) return names;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {  // tried again next time
      no_handle = errno == EMFILE || errno == ENFILE;
      return nullptr;
    }
    std::string names;
    alignas(8) char buffer[8192];
    for (;;) {
      long n = ::getdents64(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.append(name).push_back('\0');
      }
    }
    ::close(fd);
    return &by_directory_.Put(directory, std::move(names));
  }

  Few<std::string, std::string> by_directory_;
};

// Where a name lies on disk.
struct Resolution {
  enum Kind {
    kFound,             // `path` is the entry, a link followed to what exists
    kMissing,           // no entry: `path` is where a new file goes
    kLinkToNothing,     // an entry, but a link whose target is missing
    kMissingDirectory,  // a directory on the path is missing (or a file)
    kRefused,           // looking was refused (`error`)
  };
  Kind kind = kMissing;
  std::string directory;  // the last directory reached, on disk
  std::string name;       // the entry's own spelling, or the rules' name
  std::string path;
  int error = 0;
};

// The path of a name as the rules wrote it, each part spelt as given.
std::string WrittenPath(const HostPath& path) {
  std::string full = path.base;
  for (const std::string& part : path.parts) full = Join(full, part);
  return full;
}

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
    std::string at = Spelling(path);
    if (Stat(at, st)) return S_ISREG(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR) return false;
    Resolution found = Resolve(path);
    return found.kind == Resolution::kFound && found.path != at && Stat(found.path, st) &&
           S_ISREG(st.st_mode);
  }

  int OpenForReading(const HostPath& path) override {
    const HostCall call = HostCall::kOpenForInput;
    std::string at = Spelling(path);
    int fd = Open(at, O_RDONLY);
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = Resolve(path);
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
    std::string at = Spelling(path);
    int fd = Open(at, O_RDWR);
    bool created = false;
    if (fd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = Resolve(path, errno == ENOENT && at == WrittenPath(path));
      switch (found.kind) {
        case Resolution::kFound:
          fd = Open(found.path, O_RDWR);
          if (fd < 0) Raise(FailureNumber(call, errno));
          break;
        case Resolution::kMissing:
          fd = Create(found, call, created);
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
      Lock(fd);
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
    std::string at = Spelling(path);
    struct stat st;
    if (!Stat(at, st)) {
      if (errno != ENOENT && errno != ENOTDIR) Raise(FailureNumber(call, errno));
      Resolution found = Resolve(path);
      if (found.kind == Resolution::kRefused) Raise(FailureNumber(call, found.error));
      if (found.kind != Resolution::kFound || !Stat(found.path, st)) Raise(kFileNotFound);
      at = found.path;
    }
    if (!S_ISREG(st.st_mode)) Raise(kFileNotFound);
    if (IsReadOnly(st)) Raise(kPathFileAccessError);
    if (::unlink(at.c_str()) != 0) Raise(FailureNumber(call, errno));
    std::size_t slash = at.rfind('/');
    listings_.Removed(at.substr(0, slash == 0 ? 1 : slash), at.substr(slash + 1));
    spellings_.Erase(WrittenPath(path));
  }

 private:
  static bool Stat(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
  }

  static int Open(const std::string& path, int access, mode_t mode = 0) {
    for (;;) {
      int fd = ::open(path.c_str(), access | kOpenFlags, mode);
      if (fd >= 0 || errno != EINTR) return fd;
    }
  }

  // Where the name was found before, or the name as written.
  std::string Spelling(const HostPath& path) {
    std::string written = WrittenPath(path);
    const std::string* found = spellings_.Find(written);
    return found == nullptr ? written : *found;
  }

  // Walks the parts below the base, each found as written or, failing
  // that, in a listing of its directory.
  // `written_missing`: the caller has just found no entry at the name as
  // written, which then need not be looked at again.
  Resolution Resolve(const HostPath& path, bool written_missing = false) {
    Resolution found;
    std::string directory = path.base;
    bool as_written = true;  // every directory so far found as written
    struct stat st;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
      const std::string& part = path.parts[i];
      bool last = i + 1 == path.parts.size();
      std::string entry = Join(directory, part);
      std::string name = part;
      bool exists = false;
      if (last && as_written && written_missing) {
        errno = ENOENT;
      } else {
        exists = Stat(entry, st);
      }
      if (!exists && errno != ENOENT) {
        if (errno == ENOTDIR) {
          found.kind = Resolution::kMissingDirectory;
        } else {
          found.kind = Resolution::kRefused;
          found.error = errno;
        }
        return found;
      }
      if (!exists) {
        // Not there as written (or a link to nothing): another spelling?
        bool no_handle = false;
        std::optional<std::string> other = listings_.Match(directory, part, no_handle);
        if (no_handle) {
          // Not knowing is no answer to an opening; an existence test
          // takes it as no file.
          found.kind = Resolution::kRefused;
          found.error = EMFILE;
          return found;
        }
        if (other) {
          name = *other;
          entry = Join(directory, name);
          exists = Stat(entry, st);
          struct stat link;
          if (!exists && last && ::lstat(entry.c_str(), &link) == 0) {
            found.kind = Resolution::kLinkToNothing;
            return found;
          }
        }
      }
      if (last) {
        found.kind = exists ? Resolution::kFound : Resolution::kMissing;
        found.directory = directory;
        found.name = exists ? name : part;
        found.path = exists ? entry : Join(directory, part);
        if (exists) spellings_.Put(WrittenPath(path), entry);
        return found;
      }
      if (!exists || !S_ISDIR(st.st_mode)) {
        found.kind = Resolution::kMissingDirectory;
        return found;
      }
      if (name != part) as_written = false;
      directory = entry;
    }
    return found;
  }

  // A new file, with the name as the rules wrote it. Never through a link:
  // a name that another run takes in the meantime is opened as it stands.
  int Create(const Resolution& where, HostCall call, bool& created) {
    int fd = Open(where.path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
      listings_.Added(where.directory, where.name);
      return fd;
    }
    if (errno != EEXIST) Raise(FailureNumber(call, errno));
    fd = Open(where.path, O_RDWR);
    if (fd < 0) Raise(FailureNumber(call, errno));
    return fd;
  }

  // Whether another process holds a lock on the open file that conflicts
  // with one of `type` (F_RDLCK to read, F_WRLCK to write).
  static bool LockedByAnother(int fd, short type) {
    struct flock probe {};
    probe.l_type = type;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
  }

  // An exclusive lock on the whole file, held until it is closed; another
  // run's lock is waited for, a few seconds at most.
  static void Lock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) return;
    int error = errno;
    if (error == EAGAIN || error == EACCES) error = WaitForLock(fd, lock);
    if (error != 0) {
      ::close(fd);
      Raise(FailureNumber(HostCall::kLock, error));
    }
  }

  // Waits in the kernel's queue for the lock, a timer's signal ending the
  // wait when the time is up; 0 once the lock is held, else the error.
  static int WaitForLock(int fd, struct flock& lock) {
    const int signal_number = SIGRTMIN;
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no restart: the wait is interrupted
    struct sigaction saved {};
    if (::sigaction(signal_number, &wake, &saved) != 0) return EAGAIN;
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signal_number;
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
      ::sigaction(signal_number, &saved, nullptr);
      return EAGAIN;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const struct timespec deadline = {now.tv_sec + kLogLockWaitSeconds, now.tv_nsec};
    // One firing at the deadline, then every 100 ms: a signal that lands
    // before the wait begins is made up for by the next one.
    struct itimerspec when {};
    when.it_value = deadline;
    when.it_interval.tv_nsec = 100 * 1000 * 1000;
    ::timer_settime(timer, TIMER_ABSTIME, &when, nullptr);
    int error = 0;
    while (::fcntl(fd, F_SETLKW, &lock) != 0) {
      error = errno;
      if (error != EINTR) break;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec ||
          (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
        error = EAGAIN;
        break;
      }
      error = 0;
    }
    ::timer_delete(timer);
    ::sigaction(signal_number, &saved, nullptr);
    return error;
  }

  std::string working_directory_;
  Listings listings_;
  // Names found under another spelling: as written, and on disk.
  Few<std::string, std::string> spellings_;
  // The sizes of the files open for reading, when they were opened.
  Few<int, std::int64_t> sizes_;
};

// Standard output, unbuffered: the program shows little, and every byte of
// it must be out before the run ends, however it ends. An output that
// cannot take more just now is waited for, a while at most.
constexpr int kOutputWaitMs = 10 * 1000;

void Put(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd ready {STDOUT_FILENO, POLLOUT, 0};
      int polled;
      do {
        polled = ::poll(&ready, 1, kOutputWaitMs);
      } while (polled < 0 && errno == EINTR);
      if (polled > 0) continue;
    }
    return;  // nowhere to show it; the run goes on
  }
}

// How long a terminal has to answer the cursor position request, and how
// long a late answer is waited for, to be taken off the input.
constexpr int kCursorReportWaitMs = 200;
constexpr int kLateAnswerWaitMs = 50;

// The terminal's settings while the cursor is asked for, put back on every
// way out, a signal that ends the program included.
int query_tty = -1;
struct termios query_saved;

void RestoreTerminal() {
  if (query_tty >= 0) ::tcsetattr(query_tty, TCSANOW, &query_saved);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void EndBySignal(int signal_number) {
  RestoreTerminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The place in an answer ESC [ row ; column R, or nothing when the bytes
// hold none. Numbers too long to mean anything stop the reading.
std::optional<CursorPlace> ParseCursorReport(std::string_view answer) {
  std::size_t escape = answer.rfind("\033[");
  if (escape == std::string_view::npos) return std::nullopt;
  std::size_t at = escape + 2;
  auto number = [&](int& value) {
    std::size_t start = at;
    value = 0;
    while (at < answer.size() && answer[at] >= '0' && answer[at] <= '9') {
      if (at - start >= 5) return false;
      value = value * 10 + (answer[at] - '0');
      ++at;
    }
    return at > start;
  };
  int row = 0;
  int column = 0;
  if (!number(row) || at >= answer.size() || answer[at++] != ';') return std::nullopt;
  if (!number(column) || at >= answer.size() || answer[at] != 'R') return std::nullopt;
  return CursorPlace{row, column};
}

class PosixConsole final : public HostConsole {
 public:
  PosixConsole() : screen_(::isatty(STDOUT_FILENO) == 1) {}

  std::optional<CursorPlace> StartingCursor() override {
    if (!screen_) return std::nullopt;
    return AskCursorPosition();
  }

  void Show(std::string_view characters) override { Put(characters); }

  void NextRow(int row, bool line_break, bool scrolled) override {
    if (!screen_) {
      if (line_break) Put("\r\n");
      return;
    }
    if (scrolled) ScrollScreen();
    PlaceAt(CursorPlace{row, 1});
  }

  void ScrollUp() override {
    if (!screen_) return;
    Put("\0337");
    ScrollScreen();
    Put("\0338");
  }

  void Clear() override {
    if (screen_) Put("\033[H\033[2J");
  }

  void Place(CursorPlace place) override {
    if (screen_) PlaceAt(place);
  }

  void Bell() override { Put("\a"); }

  void WriteRaw(std::string_view bytes) override { Put(bytes); }

 private:
  static void PlaceAt(CursorPlace place) {
    char sequence[32];
    int n = std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", place.row, place.column);
    Put(std::string_view(sequence, static_cast<std::size_t>(n)));
  }

  // Rows 1 to 24 go up by one: a line feed at the foot of that scrolling
  // region, which is then given back to the whole screen.
  static void ScrollScreen() { Put("\033[1;24r\033[24;1H\n\033[r"); }

  // The terminal's answer to ESC [ 6 n, read from the controlling terminal
  // without echo; nothing when it does not answer in time.
  static std::optional<CursorPlace> AskCursorPosition() {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    std::optional<CursorPlace> place;
    if (::tcgetattr(tty, &query_saved) == 0) {
      struct termios raw = query_saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      struct sigaction ending {};
      ending.sa_handler = EndBySignal;
      sigemptyset(&ending.sa_mask);
      struct sigaction saved[std::size(kEndingSignals)];
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], &ending, &saved[i]);
      }
      query_tty = tty;
      if (::tcsetattr(tty, TCSANOW, &raw) == 0) place = ReadCursorReport(tty);
      RestoreTerminal();
      query_tty = -1;
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], &saved[i], nullptr);
      }
    }
    ::close(tty);
    return place;
  }

  // Reads the answer up to its "R"; when it is late, what comes of it a
  // little later is read and dropped, so that it never reaches the next
  // program to read the terminal.
  static std::optional<CursorPlace> ReadCursorReport(int tty) {
    if (::write(tty, "\033[6n", 4) != 4) return std::nullopt;
    char answer[32];
    std::size_t got = 0;
    int wait = kCursorReportWaitMs;
    bool answered = false;
    while (got < sizeof answer) {
      struct pollfd ready {tty, POLLIN, 0};
      int polled = ::poll(&ready, 1, wait);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) {
        if (wait == kLateAnswerWaitMs) break;
        wait = kLateAnswerWaitMs;  // late: drained, not used
        got = 0;
        continue;
      }
      ssize_t n = ::read(tty, answer + got, 1);
      if (n <= 0) break;
      if (answer[got++] == 'R') {
        answered = wait == kCursorReportWaitMs;
        break;
      }
    }
    if (!answered) return std::nullopt;
    return ParseCursorReport(std::string_view(answer, got));
  }

  bool screen_;
};

}  // namespace

void PreparePosixProcess() {
  // A full disk, or a file-size limit, is a failure the program reports,
  // not a signal that kills it; so is a reader that has gone away.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // The heap grows in steps that hold a whole run's texts and windows,
  // rather than a little at a time; pages never touched cost nothing.
  ::mallopt(M_TOP_PAD, 256 * 1024);
  // A program that starts this one with standard input, output or error
  // closed must not have a data or reply file opened in its place, where
  // the console's text would land in it.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(standard, 3, 0) > 0) {
    for (const struct pollfd& fd : standard) {
      if ((fd.revents & POLLNVAL) == 0) continue;
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd.fd) ::close(null);  // the lowest free number is fd
    }
  }
}

std::optional<CursorPlace> CursorReportPlace(std::string_view answer) {
  return ParseCursorReport(answer);
}

std::unique_ptr<HostFiles> NewPosixFiles() { return std::make_unique<PosixFiles>(); }

std::unique_ptr<HostConsole> NewPosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace kelpod
