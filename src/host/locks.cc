// Locks of another program: a look at them, and the one bounded wait.

#include "host/locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kelpod {

namespace {

// Waits in the kernel's queue for a lock: `take` makes the blocking call
// (0 or an errno), which a timer's signal breaks off when the time is up.
// 0 once the lock is held, else the error (EAGAIN when the time ran out,
// or when no timer could be had: a wait without one could last for ever).
template <typename Take>
int WaitForLock(std::chrono::milliseconds limit, Take take) {
  const int signal_number = SIGRTMIN;
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no restart: the wait is interrupted
  struct sigaction saved {};
  if (::sigaction(signal_number, &wake, &saved) != 0) return EAGAIN;
  // the signal reaches the wait even where the caller (or the program
  // that started this one) blocks it
  sigset_t only, mask;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &mask);
  // and to the waiting thread alone, which no other thread can take from it
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event._sigev_un._tid = ::gettid();
  timer_t timer;
  int error = 0;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    error = EAGAIN;
  } else {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = limit.count() < 1 ? 1 : limit.count();
    struct timespec deadline = {now.tv_sec + static_cast<time_t>(ms / 1000),
                                now.tv_nsec + static_cast<long>(ms % 1000) * 1000 * 1000};
    if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000 * 1000 * 1000;
    }
    // One firing at the deadline, then every 100 ms: a signal that lands
    // before the wait begins is made up for by the next one.
    struct itimerspec when {};
    when.it_value = deadline;
    when.it_interval.tv_nsec = 100 * 1000 * 1000;
    if (::timer_settime(timer, TIMER_ABSTIME, &when, nullptr) != 0) error = EAGAIN;
    while (error == 0 && (error = take()) != 0) {
      if (error != EINTR) break;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec ||
          (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
        error = EAGAIN;
        break;
      }
      error = 0;
    }
    ::timer_delete(timer);
  }
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(signal_number, &saved, nullptr);
  return error;
}

}  // namespace

bool LockedByAnother(int fd, short type) {
  struct flock probe {};
  probe.l_type = type;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

int LockWithin(int fd, std::chrono::milliseconds limit) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) == 0) return 0;
  int error = errno;
  if ((error == EAGAIN || error == EACCES) && limit.count() > 0) {
    error = WaitForLock(limit, [fd, &lock] { return ::fcntl(fd, F_SETLKW, &lock) == 0 ? 0 : errno; });
  }
  return error;
}

int FlockWithin(int fd, std::chrono::milliseconds limit) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  int error = errno;
  if (error == EWOULDBLOCK && limit.count() > 0) {
    error = WaitForLock(limit, [fd] { return ::flock(fd, LOCK_EX) == 0 ? 0 : errno; });
  }
  return error;
}

}  // namespace kelpod
