/*
 * Limits the answers one callsign gets within an hour, by a ledger file that is read, pruned and
 * rewritten in place. TakeAnswers holds an exclusive lock from before the read until Closer closes
 * the descriptor, so two runs cannot both count the same free places. Other callsigns' recent
 * records are kept too, since the whole file is replaced.
 */
#include "answer_ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/write_open.h"

namespace kelpod {

namespace {

constexpr std::time_t kHour = 3600;

// Closes the ledger on every way out, keeping the errno that tells why.
struct Closer {
  int fd;
  ~Closer() {
    int saved = errno;
    close(fd);
    errno = saved;
  }
};

bool ReadAll(int fd, std::string& bytes) {
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

int TakeAnswers(const std::string& path, std::string_view call, std::time_t now, int per_hour,
                int wanted) {
  int fd = OpenToWrite(path, O_RDWR, true, 0644);
  if (fd < 0) return -1;
  Closer closer{fd};
  if (flock(fd, LOCK_EX) != 0) return -1;
  std::string bytes;
  if (!ReadAll(fd, bytes)) return -1;
  // the lines of the last hour, kept; a line that is no record is dropped
  std::string kept;
  int had = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = std::string_view(bytes).substr(at, end - at);
    at = end + 1;
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string seconds(line.substr(0, space));
    char* stop = nullptr;
    long long when = std::strtoll(seconds.c_str(), &stop, 10);
    // A time ahead of the clock is dropped like an old one: at 10000, 6401 still counts and 6400
    // is gone.
    if (seconds.empty() || *stop != '\0' || when > now || now - when >= kHour) continue;
    if (line.substr(space + 1) == call) ++had;
    kept += line;
    kept += '\n';
  }
  // With 10 per hour, 8 had and 5 wanted, 2 are allowed; a count over the limit gives 0, as a
  // negative number would read as failure.
  int allowed = std::max(0, std::min(wanted, per_hour - had));
  for (int n = 0; n < allowed; ++n) {
    kept += std::to_string(static_cast<long long>(now));
    kept += ' ';
    kept += call;
    kept += '\n';
  }
  // Reading left the offset at the end; without the seek, the write after the truncation would
  // leave a gap of zero bytes in front.
  if (lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0 || !WriteAll(fd, kept)) return -1;
  return allowed;
}

}  // namespace kelpod
