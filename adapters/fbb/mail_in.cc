#include "mail_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/texts.h"
#include "host/write_open.h"
#include "host/lines.h"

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

bool AppendToImport(const std::string& import, std::string_view messages,
                    std::chrono::milliseconds limit, std::string& why) {
  const std::string lock = LockFileFor(import);
  Clock::time_point deadline = Clock::now() + limit;
  HeldSignals held_signals;
  int held = -1;
  for (;;) {
    held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (held >= 0) break;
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
  // the lock says whose it is, so that one left by a killed run is taken over
  std::string pid = std::to_string(getpid()) + "\n";
  ssize_t pid_written = write(held, pid.data(), pid.size());
  (void)pid_written;  // without it, the lock is taken over only when old
  close(held);
  bool put = false;
  int fd = OpenToWrite(import, O_WRONLY | O_APPEND, true, 0644);
  if (fd < 0) {
    why = "cannot open " + import + ": " + std::strerror(errno);
  } else {
    // one write: a reader never sees part of these messages; a write cut
    // short (a full disk) is taken back, so that FBB reads no half message.
    // It starts with an abort line, which FBB skips between messages and
    // which ends a message that a killed run left cut short before it,
    // so that such a remnant is never joined to these.
    std::string guarded = std::string(kAppendGuard) + std::string(messages);
    struct stat before {};
    bool sized = fstat(fd, &before) == 0;
    ssize_t written = write(fd, guarded.data(), guarded.size());
    if (written == static_cast<ssize_t>(guarded.size())) {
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
  }
  unlink(lock.c_str());
  return put;
}

}  // namespace kelpod
