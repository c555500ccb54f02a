#pragma once

// Connecting to a stream service: a TCP port by host and port, or a Unix
// stream socket by its path. A path is never taken for a host name, nor a
// host name for a path. A socket reached through a symbolic link is
// connected to only when the link may be written through by the write rule
// (write_open.h): what this program sends there is a user's words.

#include <chrono>
#include <string>

namespace kelpod {

struct StreamAddress {
  std::string host;  // a name or an address, with `port`, when `path` is empty
  std::string port;
  std::string path;  // a Unix stream socket
};

// The longest path of a Unix socket that the system takes.
std::size_t MostSocketPath();

// "HOST:PORT", or the path.
std::string Describe(const StreamAddress& address);

// A stream socket connected to `address` (every address the name has,
// in turn, each given `limit`), non-blocking and closed on exec; -1 with
// `why` when none could be had.
int ConnectStream(const StreamAddress& address, std::chrono::milliseconds limit, std::string& why);

}  // namespace kelpod
