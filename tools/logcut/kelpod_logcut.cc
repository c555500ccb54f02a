// kelpod-logcut LOG ROTATED
//
// Moves everything that LOG holds into ROTATED and empties LOG, all under
// the POSIX record lock that kelpod takes on its log while it appends a
// record. A run that fails meanwhile waits for the lock and then appends to
// the emptied log, so no record is lost, none is split and none lands in
// the rotated copy after the cut. ROTATED is replaced: logrotate has just
// made it (with "copy") from LOG without the lock, and this is the copy
// taken under it.
//
// LOG missing: nothing to do. LOG not a regular file, or a link of
// another user's: refused, and LOG is left as it is. Both are written by
// the write rule (host/write_open.h). LOG is emptied only once ROTATED is
// on disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/descriptors.h"
#include "host/locks.h"
#include "host/process.h"
#include "host/write_open.h"

namespace {

const char* program = "kelpod-logcut";

[[noreturn]] void Fail(const std::string& what, int error) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), std::strerror(error));
  std::exit(1);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: %s [-w SECONDS] LOG ROTATED\n", program);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  kelpod::GuardStandardDescriptors();
  unsigned wait_seconds = 30;
  int opt;
  while ((opt = ::getopt(argc, argv, "w:")) != -1) {
    if (opt != 'w') Usage();
    char* end = nullptr;
    unsigned long value = std::strtoul(optarg, &end, 10);
    if (end == optarg || *end != '\0' || value == 0 || value > 3600) Usage();
    wait_seconds = static_cast<unsigned>(value);
  }
  if (argc - optind != 2) Usage();
  const std::string log = argv[optind];
  const std::string rotated = argv[optind + 1];

  // By the write rule: in a directory that others may write, their link
  // could aim the emptying at any file.
  int fd = kelpod::OpenToWrite(log, O_RDWR, false, 0);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    Fail(log, errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(log, errno);
  if (!S_ISREG(st.st_mode)) Fail(log, EINVAL);

  // The lock kelpod takes on its log, waited for as kelpod waits for it.
  if (int error = kelpod::LockWithin(fd, std::chrono::seconds(wait_seconds)); error != 0) {
    if (error == EAGAIN || error == EACCES) {
      std::fprintf(stderr, "%s: %s: still locked after %u s; left as it is\n", program,
                   log.c_str(), wait_seconds);
      return 1;
    }
    Fail(log, error);
  }
  // Closing any descriptor of LOG would give the lock back: LOG is opened
  // this once, and stays open until its end.
  std::string text;
  if (int error = kelpod::ReadAll(fd, text); error != 0) Fail(log, error);

  int out = kelpod::OpenToWrite(rotated, O_WRONLY, true, 0640);
  if (out < 0) Fail(rotated, errno);
  struct stat out_st;
  if (::fstat(out, &out_st) != 0) Fail(rotated, errno);
  if (!S_ISREG(out_st.st_mode)) Fail(rotated, EINVAL);
  if (out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino) {
    std::fprintf(stderr, "%s: %s and %s are the same file\n", program, log.c_str(),
                 rotated.c_str());
    return 1;
  }
  if (::ftruncate(out, 0) != 0) Fail(rotated, errno);
  if (int error = kelpod::WriteAll(out, text); error != 0) Fail(rotated, error);
  if (::fsync(out) != 0) Fail(rotated, errno);
  if (::close(out) != 0) Fail(rotated, errno);

  // Not synced: should the emptying not reach the disk, the records come
  // round again at the next rotation, and none is lost. The lock is held
  // no longer than it must be, since runs that fail wait for it.
  if (::ftruncate(fd, 0) != 0) Fail(log, errno);
  ::close(fd);  // gives the lock back
  return 0;
}
