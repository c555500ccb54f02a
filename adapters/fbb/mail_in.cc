#include "mail_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool AppendToImport(const std::string& import, std::string_view messages,
                    std::chrono::milliseconds limit, std::string& why) {
  const std::string lock = LockFileFor(import);
  Clock::time_point deadline = Clock::now() + limit;
  int held = -1;
  for (;;) {
    held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (held >= 0) break;
    if (errno != EEXIST) {
      why = "cannot make the lock " + lock + ": " + std::strerror(errno);
      return false;
    }
    struct stat about {};
    if (lstat(lock.c_str(), &about) == 0 && std::time(nullptr) - about.st_mtime > 3600) {
      unlink(lock.c_str());  // left over by a program that died: FBB's own rule
      continue;
    }
    if (Clock::now() >= deadline) {
      why = "the lock " + lock + " stayed in place";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(held);
  bool put = false;
  int fd = OpenToWrite(import, O_WRONLY | O_APPEND, true, 0644);
  if (fd < 0) {
    why = "cannot open " + import + ": " + std::strerror(errno);
  } else {
    // one write: a reader never sees part of these messages; a write cut
    // short (a full disk) is taken back, so that FBB reads no half message
    struct stat before {};
    bool sized = fstat(fd, &before) == 0;
    ssize_t written = write(fd, messages.data(), messages.size());
    if (written == static_cast<ssize_t>(messages.size())) {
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
