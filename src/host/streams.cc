/*
 * Opens a stream connection to a Unix socket path or to a host and port, with a limit on the wait
 * for each attempt. ConnectStream chooses the kind: a non-empty path goes to ConnectPath,
 * otherwise the resolved addresses are tried in turn. Both make a non-blocking, close-on-exec
 * socket and leave the waiting to Connect. The descriptor returned belongs to the caller and is
 * still non-blocking; on -1 the reason is in `why`.
 */
#include "host/streams.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/write_open.h"

namespace kelpod {
namespace {

// Connects `fd` to `to`, waiting at most `limit`; 0 or the error.
int Connect(int fd, const sockaddr* to, socklen_t size, std::chrono::milliseconds limit) {
  if (connect(fd, to, size) == 0) return 0;
  // a Unix socket whose listener is behind says EAGAIN: tried again later
  if (errno != EINPROGRESS) return errno;
  pollfd wait{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&wait, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ETIMEDOUT;
  // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for connected.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int ConnectPath(const std::string& path, std::chrono::milliseconds limit, std::string& why) {
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  // Keeps the copy below within sun_path; the zeroed structure supplies the ending zero.
  if (path.empty() || path.size() > MostSocketPath()) {
    why = "not a socket path the system takes";
    return -1;
  }
  if (LinkBarringWrites(path, geteuid())) {
    why = "reached through a symbolic link of another user's";
    return -1;
  }
  std::memcpy(to.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  int error = Connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to, limit);
  if (error == 0) return fd;
  why = std::strerror(error);
  close(fd);
  return -1;
}

}  // namespace

// One byte is kept for the ending zero: a sun_path of 108 bytes takes 107.
std::size_t MostSocketPath() { return sizeof(sockaddr_un::sun_path) - 1; }

std::string Describe(const StreamAddress& address) {
  return address.path.empty() ? address.host + ":" + address.port : address.path;
}

int ConnectStream(const StreamAddress& address, std::chrono::milliseconds limit, std::string& why) {
  if (!address.path.empty()) return ConnectPath(address.path, limit, why);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int looked = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (looked != 0) {
    why = std::string("cannot find it: ") + gai_strerror(looked);
    return -1;
  }
  // Stands only until an attempt fails and overwrites it, so the last failure is the one reported.
  // It is also set on success, so `why` means something only with -1.
  why = "no address";
  int connected = -1;
  // Each address gets the whole limit: two silent ones at 5 seconds each can take 10.
  for (addrinfo* at = found; at != nullptr && connected < 0; at = at->ai_next) {
    int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int error = Connect(fd, at->ai_addr, at->ai_addrlen, limit);
    if (error == 0) {
      connected = fd;
    } else {
      why = std::strerror(error);
      close(fd);
    }
  }
  freeaddrinfo(found);
  return connected;
}

}  // namespace kelpod
