#include "mail_in.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "base/texts.h"
#include "host/write_open.h"
#include "host/lines.h"
#include "host/replace.h"

namespace kelpod {

namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithCommand(std::string_view line, char second, char third) {
  return line.size() >= 3 && line[0] == '/' && AsciiUpper(line[1]) == second &&
         AsciiUpper(line[2]) == third;
}

// NUL and Ctrl-Z are dropped first, so that what is left is what the
// command test sees: "/\0EX" must not become an unguarded "/EX". FBB reads
// its import file in pieces of kImportLineCap bytes and takes each piece
// for a line of its own, so a longer line is put in as such pieces, each
// guarded: words near byte 79 can then neither end nor abort the message.
void PutLine(std::string& out, std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  for (char c : line) {
    if (c != '\0' && c != '\x1A') kept += c;
  }
  std::string_view rest = kept;
  do {
    std::size_t start = out.size();
    if (StartsWithCommand(rest, 'E', 'X') || StartsWithCommand(rest, 'A', 'B')) out += ' ';
    std::size_t take = std::min(rest.size(), kImportLineCap - (out.size() - start));
    out += rest.substr(0, take);
    out += '\n';
    rest.remove_prefix(take);
  } while (!rest.empty());
}

}  // namespace

std::string MailMessage(std::string_view to, std::string_view route, std::string_view from,
                        std::string_view title, std::string_view text) {
  std::string out = "SP ";
  out += to;
  if (!route.empty()) {
    out += " @ ";
    out += route;
  }
  out += " < ";
  out += from;
  out += '\n';
  std::string cut;
  for (char c : title) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 127 && cut.size() < kTitleCap) cut += c;
  }
  out += cut;
  out += '\n';
  for (std::string_view line : SplitLines(text)) PutLine(out, line);
  out += "/EX\n";
  return out;
}

std::string LockFileFor(const std::string& import) {
  std::size_t slash = import.rfind('/');
  std::size_t dot = import.rfind('.');
  std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? import
                         : import.substr(0, dot);
  return stem + ".lck";
}

namespace {

// Whether the lock file `lock` was left by a program that is gone: the
// process whose id it holds no longer runs, or it holds none and has stood
// for longer than a taker needs to write its id, or it is over an hour old
// (FBB's own rule, for locks of programs that write no id).
bool LeftOver(const std::string& lock) {
  struct stat about {};
  if (lstat(lock.c_str(), &about) != 0) return false;
  std::time_t age = std::time(nullptr) - about.st_mtime;
  if (age > 3600) return true;
  int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  char* end = nullptr;
  long pid = got > 0 ? std::strtol(text, &end, 10) : 0;
  if (pid <= 0 || end == text || (*end != '\n' && *end != '\0')) return age > 10;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// TERM, INT and HUP held back while the lock is held, so that a sysop's
// stop or a hang-up never leaves the lock, or half the messages, behind;
// they arrive once it is let go.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

namespace {

constexpr char kSpoolPrefix[] = "kelpod-mail.spool.";

std::string DirectoryOf(const std::string& import) {
  std::size_t slash = import.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : import.substr(0, slash);
}

// The spooled answers beside the import file, oldest first (their names
// hold the time, zero-padded, then the process id).
std::vector<std::string> Spooled(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (dirent* entry = readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name.substr(0, sizeof kSpoolPrefix - 1) == kSpoolPrefix) names.emplace_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a spooled file: one of this program's user, never reached
// through a link, whole.
bool ReadSpooled(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat about {};
  bool good = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_uid == geteuid();
  char chunk[8192];
  while (good) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) good = false;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return good;
}

// Keeps `messages` beside the import file for a later run: written whole
// and synced under a name of their own, or not at all.
bool Spool(const std::string& import, std::string_view messages, std::string& why) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%012lld.%ld", kSpoolPrefix,
                static_cast<long long>(std::time(nullptr)), static_cast<long>(getpid()));
  Replacement spool;
  std::string failed;
  if (spool.Add(DirectoryOf(import), name, messages, failed) && spool.Commit(failed)) return true;
  why += "; and they cannot be kept for later: " + failed;
  return false;
}

// Takes the lock file `lock` within `deadline`: false, with `why`, when it
// stays in place or cannot be made.
bool TakeLock(const std::string& lock, Clock::time_point deadline, std::string& why) {
  for (;;) {
    int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (held >= 0) {
      // the lock says whose it is, so that one left by a killed run is
      // taken over; without it, the lock is taken over only when old
      std::string pid = std::to_string(getpid()) + "\n";
      ssize_t pid_written = write(held, pid.data(), pid.size());
      (void)pid_written;
      close(held);
      return true;
    }
    if (errno != EEXIST) {
      why = "cannot make the lock " + lock + ": " + std::strerror(errno);
      return false;
    }
    if (LeftOver(lock)) {
      unlink(lock.c_str());
      continue;
    }
    if (Clock::now() >= deadline) {
      why = "the lock " + lock + " stayed in place";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Appends `bytes` to the import file with one write; a write cut short (a
// full disk) is taken back, so that FBB reads no half message.
bool WriteImport(const std::string& import, std::string_view bytes, std::string& why) {
  int fd = OpenToWrite(import, O_WRONLY | O_APPEND, true, 0644);
  if (fd < 0) {
    why = "cannot open " + import + ": " + std::strerror(errno);
    return false;
  }
  bool put = false;
  struct stat before {};
  bool sized = fstat(fd, &before) == 0;
  ssize_t written = write(fd, bytes.data(), bytes.size());
  if (written == static_cast<ssize_t>(bytes.size())) {
    put = true;
  } else {
    why = written < 0 ? "cannot write " + import + ": " + std::strerror(errno)
                      : "only part of the messages went into " + import;
    if (written > 0 && sized && ftruncate(fd, before.st_size) != 0) {
      why += ", and the part could not be taken back";
    }
  }
  if (close(fd) != 0 && put) {
    why = "cannot write " + import + ": " + std::strerror(errno);
    put = false;
  }
  return put;
}

}  // namespace

Delivery AppendToImport(const std::string& import, std::string_view messages,
                        std::chrono::milliseconds limit, std::string& why) {
  const std::string directory = DirectoryOf(import);
  if (messages.empty() && Spooled(directory).empty()) return Delivery::kPut;
  const std::string lock = LockFileFor(import);
  HeldSignals held_signals;
  if (!TakeLock(lock, Clock::now() + limit, why)) {
    return messages.empty() || Spool(import, messages, why) ? Delivery::kSpooled
                                                            : Delivery::kLost;
  }
  // what earlier runs could not put in goes first, in their order
  std::vector<std::string> spooled = Spooled(directory);
  std::string bytes = kAppendGuard;
  std::vector<std::string> taken;
  for (const std::string& name : spooled) {
    std::string path = directory + "/" + name;
    std::string earlier;
    if (!ReadSpooled(path, earlier)) continue;  // left for the sysop to see
    bytes += earlier;
    taken.push_back(path);
  }
  bytes += messages;
  // It starts with an abort line, which FBB skips between messages and
  // which ends a message that a killed run left cut short before it, so
  // that such a remnant is never joined to these.
  Delivery delivery = Delivery::kPut;
  if (WriteImport(import, bytes, why)) {
    for (const std::string& path : taken) unlink(path.c_str());
  } else {
    delivery = messages.empty() || Spool(import, messages, why) ? Delivery::kSpooled
                                                                : Delivery::kLost;
  }
  unlink(lock.c_str());
  return delivery;
}

}  // namespace kelpod
