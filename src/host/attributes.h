#pragma once

// A file's attributes as the rules know them, read from the host's own:
// a file whose owner-write bit is clear is read-only, whoever runs the
// program, root included. kelpod keeps to it, and kelpod-check judges by it.

#include <sys/stat.h>

namespace kelpod {

inline bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

}  // namespace kelpod
