// The one rule for opening a file to write.

#include "host/write_open.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelpod {

namespace {

// The most links followed from one name, as the system's own limit.
constexpr int kMostLinks = 40;

int OpenNoLink(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    // never held up by a named pipe: it is refused below as no regular file
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Where the link at `path` points, when it is a link that a write by
// `user` may follow; false with errno when not (EAGAIN: it is no link now,
// so the name is to be opened again; EPERM: a link of `owner`'s, who is
// neither `user` nor root).
bool FollowableTarget(const std::string& path, uid_t user, std::string& target,
                      uid_t* owner = nullptr) {
  int link = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return false;
  struct stat st {};
  char to[PATH_MAX];
  ssize_t length = -1;
  int error = 0;
  if (::fstat(link, &st) != 0) {
    error = errno;
  } else if (!S_ISLNK(st.st_mode)) {
    error = EAGAIN;  // swapped for something else since: looked at anew
  } else if (st.st_uid != user && st.st_uid != 0) {
    error = EPERM;
    if (owner != nullptr) *owner = st.st_uid;
  } else if ((length = ::readlinkat(link, "", to, sizeof to)) < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(length) == sizeof to) {
    error = ENAMETOOLONG;
  }
  ::close(link);
  if (error != 0) {
    errno = error;
    return false;
  }
  std::string points(to, static_cast<std::size_t>(length));
  if (points.empty() || points[0] == '/') {
    target = points;
  } else {
    // relative to the link's own directory
    std::size_t slash = path.rfind('/');
    target = slash == std::string::npos ? points : path.substr(0, slash + 1) + points;
  }
  return true;
}

// OpenToWrite, where `devices` tells whether a character device will do.
int OpenByTheRule(const std::string& path, int access, bool create, mode_t mode, bool* created,
                  bool devices) {
  if (created != nullptr) *created = false;
  std::string at = path;
  for (int links = 0; links <= kMostLinks;) {
    int fd = -1;
    if (create && at == path) {
      fd = OpenNoLink(at, access | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        if (created != nullptr) *created = true;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    // there already, or there since the look: opened as it stands
    fd = OpenNoLink(at, access, 0);
    if (fd >= 0) {
      struct stat st {};
      int error = ::fstat(fd, &st) != 0                                       ? errno
                  : S_ISREG(st.st_mode) || (devices && S_ISCHR(st.st_mode)) ? 0
                                                                             : EINVAL;
      if (error == 0) return fd;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (errno != ELOOP) return -1;
    std::string target;
    if (!FollowableTarget(at, ::geteuid(), target)) {
      if (errno != EAGAIN) return -1;
      ++links;  // a name that keeps changing is given up in the end
      continue;
    }
    at = target;
    ++links;
  }
  errno = ELOOP;
  return -1;
}

}  // namespace

int OpenToWrite(const std::string& path, int access, bool create, mode_t mode, bool* created) {
  return OpenByTheRule(path, access, create, mode, created, false);
}

int OpenLogToWrite(const std::string& path) {
  return OpenByTheRule(path, O_WRONLY | O_APPEND, true, 0644, nullptr, true);
}

bool FollowableLink(const std::string& path, std::string& target) {
  return FollowableTarget(path, ::geteuid(), target);
}

std::optional<uid_t> LinkBarringWrites(const std::string& path, uid_t user) {
  std::string at = path;
  for (int links = 0; links < kMostLinks; ++links) {
    std::string target;
    uid_t owner = 0;
    if (FollowableTarget(at, user, target, &owner)) {
      at = target;
      continue;
    }
    if (errno == EPERM) return owner;
    return std::nullopt;  // no link there, or none that can be read
  }
  return std::nullopt;
}

}  // namespace kelpod
