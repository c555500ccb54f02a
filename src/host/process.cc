// The real host's process: what a run sets up once, before anything else.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "host/posix_host.h"
#include "host/process.h"

namespace kelpod {

void GuardStandardDescriptors() {
  // One look at all three; the lowest free number is the one being taken,
  // since every lower one is open or has just been taken.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(standard, 3, 0) <= 0) return;
  for (const struct pollfd& fd : standard) {
    if ((fd.revents & POLLNVAL) == 0) continue;
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd.fd) ::close(null);
  }
}

void PreparePosixProcess() {
  // A full disk, or a file-size limit, is a failure the program reports,
  // not a signal that kills it; so is a reader that has gone away.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  // The heap grows in steps that hold a whole run's texts and windows,
  // rather than a little at a time; pages never touched cost nothing.
  ::mallopt(M_TOP_PAD, 256 * 1024);
}

}  // namespace kelpod
