#pragma once

// A whole run in this process, on a host the test sets up (the in-memory
// host, or one over it), standard output being no screen.

#include <string>
#include <vector>

#include "base/host.h"

namespace kelpod {

struct MemoryRun {
  int status = -1;
  std::string out;  // what standard output got
};

// Runs the program with the request line's words as its arguments.
MemoryRun RunOnHost(HostFiles& host, const std::vector<std::string>& words);

// Each line followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

}  // namespace kelpod
