#pragma once

// Locks of another program: POSIX record locks on a whole open file
// (`flock` locks are not seen), and the programs' own flock locks. Every
// wait for one is bounded, and written here once.

#include <chrono>

namespace kelpod {

// Whether another process holds a lock on the open file `fd` that
// conflicts with one of `type` (F_RDLCK to read, F_WRLCK to write).
bool LockedByAnother(int fd, short type);

// Takes an exclusive lock on the whole open file `fd`, held until every
// descriptor of it in this process is closed. Another process's lock is
// waited for in the kernel's queue, `limit` at most. Returns 0 once the
// lock is held; else the error: EAGAIN or EACCES when the time ran out
// (or the lock was refused at once with no time given), ENOLCK, ...
int LockWithin(int fd, std::chrono::milliseconds limit);

// The same for an exclusive flock(2) lock, the lock of a whole open file
// description (kept by every process that shares the description), for
// the programs' own lock files. EWOULDBLOCK when the time ran out.
int FlockWithin(int fd, std::chrono::milliseconds limit);

}  // namespace kelpod
