/*
 * Loops over write(2) and read(2) until the work is done, handing a failure back as the returned
 * errno value.
 */
#include "host/descriptors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelpod {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // Without this, a write that takes nothing would repeat for ever.
    if (put == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

int ReadAll(int fd, std::string& into, std::size_t cap) {
  char chunk[8192];
  for (std::size_t got = 0; got < cap;) {
    // With a cap of 10000 and 8192 read, this asks for 1808.
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, cap - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    into.append(chunk, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace kelpod
