#pragma once

// Whole reads and writes on an open descriptor, for every program: a call
// that a signal interrupts is taken up again, and a short one goes on
// where it stopped, so that no caller forgets either.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace kelpod {

// Writes all of `bytes` to `fd`. 0 once all is written; else the error
// (EIO for a write that takes nothing), with what went before left written.
int WriteAll(int fd, std::string_view bytes);

// Reads `fd` to its end, `cap` bytes at most, appending to `into`. 0 at
// the end or the cap; else the error, with what was read before in `into`.
int ReadAll(int fd, std::string& into,
            std::size_t cap = std::numeric_limits<std::size_t>::max());

}  // namespace kelpod
