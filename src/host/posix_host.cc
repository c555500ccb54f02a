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

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

namespace kelpod {

namespace {

[[noreturn]] void Raise(int number) { throw RunError(number); }

bool OutOfHandles(int error) { return error == EMFILE || error == ENFILE; }

// The directories a run has looked in, kept open for the rest of it: a run
// looks in the same one or two directories again and again. They are given
// back whenever descriptors run short, so they never cost the run a file.
class DirectoryCache {
 public:
  DirectoryCache() = default;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  ~DirectoryCache() { ReleaseExcept(-1); }

  int Find(const std::string& key) const {
    for (const auto& [name, fd] : entries_) {
      if (name == key) return fd;
    }
    return -1;
  }
  void Add(const std::string& key, int fd) { entries_.emplace_back(key, fd); }

  // Closes every directory but `keep`; whether any was closed.
  bool ReleaseExcept(int keep) {
    bool released = false;
    std::size_t kept = 0;
    for (auto& entry : entries_) {
      if (entry.second == keep) {
        entries_[kept++] = std::move(entry);
      } else {
        ::close(entry.second);
        released = true;
      }
    }
    entries_.resize(kept);
    return released;
  }

 private:
  std::vector<std::pair<std::string, int>> entries_;
};

// An entry of a directory, and what it is when that is known already.
struct Entry {
  std::string name;
  bool known = false;  // `st` holds the entry (a link followed)
  struct stat st {};
};

// The entry of `dir` that `part` designates: the part itself when an entry
// has exactly that name, else the first entry (in byte order) that matches
// it without regard to letter case; nothing when none does.
std::optional<Entry> FindEntry(int dir, const std::string& part) {
  Entry found;
  if (::fstatat(dir, part.c_str(), &found.st, 0) == 0) {
    found.name = part;
    found.known = true;
    return found;
  }
  // Not there as written (or a link to nothing): look through the listing.
  if (::lseek(dir, 0, SEEK_SET) != 0) return std::nullopt;
  alignas(8) char listing[8192];
  bool any = false;
  for (;;) {
    ssize_t n = ::getdents64(dir, listing, sizeof listing);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(listing + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strlen(name) != part.size()) continue;
      if (::strncasecmp(name, part.c_str(), part.size()) != 0) continue;
      if (part == name) {  // an exact match wins
        found.name = part;
        return found;
      }
      if (!any || found.name > name) found.name = name;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return found;
}

// Where a path's last part lies: its directory (held by the cache) and the
// entry there (the existing entry's own spelling, or the part as the rules
// wrote it when there is none).
struct Location {
  int directory = -1;
  Entry entry;
  bool exists = false;
};

enum class Walk { kFound, kMissingDirectory, kOutOfHandles };

Walk LocateOnce(DirectoryCache& cache, const HostPath& path, Location& where) {
  std::string key = path.base;
  int dir = cache.Find(key);
  if (dir < 0) {
    dir = ::open(path.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return OutOfHandles(errno) ? Walk::kOutOfHandles : Walk::kMissingDirectory;
    cache.Add(key, dir);
  }
  for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
    key += '/';
    key += path.parts[i];
    int next = cache.Find(key);
    if (next < 0) {
      std::optional<Entry> found = FindEntry(dir, path.parts[i]);
      if (!found) return Walk::kMissingDirectory;
      next = ::openat(dir, found->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return OutOfHandles(errno) ? Walk::kOutOfHandles : Walk::kMissingDirectory;
      cache.Add(key, next);
    }
    dir = next;
  }
  const std::string& last = path.parts.back();
  std::optional<Entry> found = FindEntry(dir, last);
  where.directory = dir;
  where.exists = found.has_value();
  if (found) {
    where.entry = std::move(*found);
  } else {
    where.entry = Entry{last};
  }
  return Walk::kFound;
}

// Finds where a path lies, giving the cached directories back and trying
// again once when descriptors ran out.
Walk Locate(DirectoryCache& cache, const HostPath& path, Location& where) {
  Walk walk = LocateOnce(cache, path, where);
  if (walk == Walk::kOutOfHandles && cache.ReleaseExcept(-1)) {
    walk = LocateOnce(cache, path, where);
  }
  return walk;
}

// Locates a path that is to be opened; a missing directory is 76.
Location LocateForOpening(DirectoryCache& cache, const HostPath& path) {
  Location where;
  switch (Locate(cache, path, where)) {
    case Walk::kFound:
      return where;
    case Walk::kOutOfHandles:
      Raise(kTooManyFiles);
    case Walk::kMissingDirectory:
      break;
  }
  Raise(kPathNotFound);
}

// The entry a path designates, or nothing when it, or a directory on the
// way, is missing. Not knowing is no answer: with no handle left to look
// with, a file must not read as missing (67).
std::optional<Location> LocateExisting(DirectoryCache& cache, const HostPath& path) {
  if (path.parts.empty()) return std::nullopt;
  Location where;
  switch (Locate(cache, path, where)) {
    case Walk::kFound:
      break;
    case Walk::kOutOfHandles:
      Raise(kTooManyFiles);
    case Walk::kMissingDirectory:
      return std::nullopt;
  }
  if (!where.exists) return std::nullopt;
  return where;
}

// What the existing entry is, a link followed; false when that cannot be
// told (a link to nothing).
bool StatOf(const Location& where, struct stat& st) {
  if (where.entry.known) {
    st = where.entry.st;
    return true;
  }
  return ::fstatat(where.directory, where.entry.name.c_str(), &st, 0) == 0;
}

// Opens `name` in the located directory; when descriptors ran out, the
// cached directories but this one are given back and the opening is tried
// once more.
int OpenIn(DirectoryCache& cache, const Location& where, const char* name, int flags,
           mode_t mode = 0) {
  int fd = ::openat(where.directory, name, flags, mode);
  if (fd < 0 && OutOfHandles(errno) && cache.ReleaseExcept(where.directory)) {
    fd = ::openat(where.directory, name, flags, mode);
  }
  return fd;
}

// Whether another process holds a lock on the open file that conflicts
// with one of `type` (F_RDLCK to read, F_WRLCK to write).
bool LockedByAnother(int fd, short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

// Opening errors that every kind of opening shares.
[[noreturn]] void RaiseOpeningError(int error) {
  if (OutOfHandles(error)) Raise(kTooManyFiles);
  if (error == ENOENT || error == ENOTDIR) Raise(kPathNotFound);
  if (error == ENOSPC || error == EDQUOT) Raise(kTooManyFiles);  // no room for the entry
  Raise(kPathFileAccessError);
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

class PosixFiles final : public HostFiles {
 public:
  PosixFiles() {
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

  std::string WorkingDirectory() override {
    if (working_directory_.empty()) {
      char buffer[PATH_MAX];
      if (::getcwd(buffer, sizeof buffer) == nullptr) Raise(kPathNotFound);
      working_directory_ = buffer;
    }
    return working_directory_;
  }

  bool IsOrdinaryFile(const HostPath& path) override {
    found_.reset();
    std::optional<Location> where = LocateExisting(directories_, path);
    struct stat st;
    if (!where || !StatOf(*where, st) || !S_ISREG(st.st_mode)) return false;
    if (where->entry.known) found_ = Found{path, std::move(*where)};
    return true;
  }

  int OpenForReading(const HostPath& path) override {
    std::optional<Location> found = TakeFound(path);
    Location where = found ? std::move(*found) : LocateForOpening(directories_, path);
    if (!where.exists) Raise(kFileNotFound);
    // Not blocking on a pipe or device that has no writer: such a thing is
    // refused below anyway.
    int fd = OpenIn(directories_, where, where.entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) Raise(kFileNotFound);  // gone since it was found
      RaiseOpeningError(errno);
    }
    // What the look-up saw is what was opened, unless it could not tell.
    struct stat st;
    bool regular = where.entry.known ? S_ISREG(where.entry.st.st_mode)
                                     : ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
      ::close(fd);
      Raise(kPathFileAccessError);
    }
    if (LockedByAnother(fd, F_RDLCK)) {
      ::close(fd);
      Raise(kPermissionDenied);
    }
    return fd;
  }

  int OpenForWriting(const HostPath& path, WriteStart start,
                     bool wait_for_lock) override {
    std::optional<Location> found = TakeFound(path);
    Location where = found ? std::move(*found) : LocateForOpening(directories_, path);
    int fd = -1;
    if (where.exists) {
      struct stat st;
      if (!StatOf(where, st)) {
        // a link to nothing, or an entry gone since it was found
        if (errno != ENOENT) RaiseOpeningError(errno);
      } else {
        if (!S_ISREG(st.st_mode) || IsReadOnly(st)) Raise(kPathFileAccessError);
      }
      fd = OpenIn(directories_, where, where.entry.name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENOENT) RaiseOpeningError(errno);
    }
    if (fd < 0) {
      // A new file gets the name as the rules wrote it. Another run may
      // create it in the meantime; that one's file is then used.
      // Never through a link: a name that is taken by then is opened as
      // it stands.
      const char* name = path.parts.back().c_str();
      fd = OpenIn(directories_, where, name, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC,
                  0666);
      if (fd < 0 && errno == EEXIST) {
        fd = OpenIn(directories_, where, name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
      }
      if (fd < 0) RaiseOpeningError(errno);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IsReadOnly(st)) {
      ::close(fd);
      Raise(kPathFileAccessError);
    }
    if (wait_for_lock) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 0;
      while (::fcntl(fd, F_SETLKW, &lock) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        if (error == ENOLCK) Raise(kTooManyFiles);
        Raise(kPermissionDenied);
      }
    } else if (LockedByAnother(fd, F_WRLCK)) {
      ::close(fd);
      Raise(kPermissionDenied);
    }
    if (start == WriteStart::kEmptied && st.st_size != 0) {
      if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        Raise(kPathFileAccessError);
      }
    }
    return fd;
  }

  std::int64_t Size(int handle) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) Raise(kPathFileAccessError);
    return st.st_size;
  }

  std::size_t ReadAt(int handle, std::int64_t offset, char* into,
                     std::size_t count) override {
    std::size_t got = 0;
    while (got < count) {
      ssize_t n = ::pread(handle, into + got, count - got, offset + static_cast<off_t>(got));
      if (n == 0) break;  // the end of the file
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      Raise(kPathFileAccessError);
    }
    return got;
  }

  void WriteAt(int handle, std::int64_t offset, const char* bytes,
               std::size_t count) override {
    while (count > 0) {
      ssize_t n = ::pwrite(handle, bytes, count, offset);
      if (n > 0) {
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) Raise(kDiskFull);
      Raise(kPathFileAccessError);
    }
  }

  void Truncate(int handle, std::int64_t size) override {
    while (::ftruncate(handle, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) Raise(kPathFileAccessError);
    }
  }

  void Close(int handle) override { ::close(handle); }

  void Remove(const HostPath& path) override {
    std::optional<Location> where = TakeFound(path);
    if (!where) where = LocateExisting(directories_, path);
    struct stat st;
    if (!where || !StatOf(*where, st) || !S_ISREG(st.st_mode)) Raise(kFileNotFound);
    if (IsReadOnly(st)) Raise(kPathFileAccessError);
    if (::unlinkat(where->directory, where->entry.name.c_str(), 0) != 0) {
      if (errno == ENOENT) Raise(kFileNotFound);
      Raise(kPathFileAccessError);
    }
  }

 private:
  // The program tests for a file before it opens or removes it: what the
  // test found serves the opening or removal that follows at once. Any
  // other look-up forgets it.
  struct Found {
    HostPath path;
    Location where;
  };
  std::optional<Location> TakeFound(const HostPath& path) {
    std::optional<Location> where;
    if (found_ && found_->path == path) where = std::move(found_->where);
    found_.reset();
    return where;
  }

  std::string working_directory_;
  DirectoryCache directories_;
  std::optional<Found> found_;
};

// Standard output, unbuffered: the program shows little, and every byte of
// it must be out before the run ends, however it ends.
void Put(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to show it; the run goes on
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// How long a terminal has to answer the cursor position request.
constexpr int kCursorReportWaitMs = 200;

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

  // The terminal's answer to ESC [ 6 n, ESC [ row ; column R, read from the
  // controlling terminal without echo; nothing when it does not answer in
  // time.
  static std::optional<CursorPlace> AskCursorPosition() {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    std::optional<CursorPlace> place;
    struct termios saved;
    if (::tcgetattr(tty, &saved) == 0) {
      struct termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      if (::tcsetattr(tty, TCSANOW, &raw) == 0) {
        place = ReadCursorReport(tty);
        ::tcsetattr(tty, TCSANOW, &saved);
      }
    }
    ::close(tty);
    return place;
  }

  static std::optional<CursorPlace> ReadCursorReport(int tty) {
    if (::write(tty, "\033[6n", 4) != 4) return std::nullopt;
    char answer[32];
    std::size_t got = 0;
    while (got < sizeof answer) {
      struct pollfd ready {tty, POLLIN, 0};
      if (::poll(&ready, 1, kCursorReportWaitMs) <= 0) return std::nullopt;
      ssize_t n = ::read(tty, answer + got, 1);
      if (n <= 0) return std::nullopt;
      if (answer[got++] == 'R') break;
    }
    int row = 0;
    int column = 0;
    std::string reply(answer, got);
    std::size_t escape = reply.rfind("\033[");
    if (escape == std::string::npos) return std::nullopt;
    if (std::sscanf(reply.c_str() + escape, "\033[%d;%dR", &row, &column) != 2) {
      return std::nullopt;
    }
    return CursorPlace{row, column};
  }

  bool screen_;
};

}  // namespace

std::unique_ptr<HostFiles> NewPosixFiles() { return std::make_unique<PosixFiles>(); }

std::unique_ptr<HostConsole> NewPosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace kelpod
