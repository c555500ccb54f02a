// Locks of another program: a look at them, and the one bounded wait.

#include "host/locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kelpod {

namespace {

// Waits in the kernel's queue for the lock, a timer's signal ending the
// wait when the time is up; 0 once the lock is held, else the error. The
// signal goes to the waiting thread alone, unblocked there for the wait, so
// that no other thread of the program takes it and the wait always ends.
int WaitForLock(int fd, struct flock& lock, std::chrono::milliseconds limit) {
  const int signal_number = SIGRTMIN;
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no restart: the wait is interrupted
  struct sigaction saved {};
  if (::sigaction(signal_number, &wake, &saved) != 0) return EAGAIN;
  sigset_t only, saved_mask;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  if (::pthread_sigmask(SIG_UNBLOCK, &only, &saved_mask) != 0) {
    ::sigaction(signal_number, &saved, nullptr);
    return EAGAIN;
  }
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal_number;
  event._sigev_un._tid = ::gettid();
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(signal_number, &saved, nullptr);
    return EAGAIN;
  }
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
  int error = 0;
  if (::timer_settime(timer, TIMER_ABSTIME, &when, nullptr) != 0) {
    // Without the timer the wait would have no end: none is begun.
    error = EAGAIN;
  }
  while (error == 0 && ::fcntl(fd, F_SETLKW, &lock) != 0) {
    error = errno;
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
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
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
    error = WaitForLock(fd, lock, limit);
  }
  return error;
}

}  // namespace kelpod
