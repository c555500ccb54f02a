#include "session_limits.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

namespace kelpod {

namespace {

// The places of every session are the bytes 0 to in_all - 1; those of a
// callsign lie far past them, at a number that only that callsign has: its
// letters and digits read as a number in base 37 (at most 37^6, so every
// place stays well inside the range of an offset).
constexpr std::int64_t kCallPlaces = std::int64_t{1} << 32;

std::int64_t CallNumber(std::string_view call) {
  std::int64_t number = 0;
  for (char c : call) {
    int digit = 0;
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 1;
    else if (c >= '0' && c <= '9') digit = c - '0' + 27;
    number = number * 37 + digit;
  }
  return number;
}

// Locks the byte at `at`, without waiting: true when it is ours now; false
// when another session holds it, or on a fault (then errno tells).
bool LockByte(int fd, std::int64_t at, bool& fault) {
  struct flock place {};
  place.l_type = F_WRLCK;
  place.l_whence = SEEK_SET;
  place.l_start = static_cast<off_t>(at);
  place.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &place) == 0) return true;
  fault = (errno != EAGAIN && errno != EACCES);
  return false;
}

void UnlockByte(int fd, std::int64_t at) {
  struct flock place {};
  place.l_type = F_UNLCK;
  place.l_whence = SEEK_SET;
  place.l_start = static_cast<off_t>(at);
  place.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &place);
}

// Takes the first free byte of `count` from `first`: its offset, or -1.
std::int64_t TakeOne(int fd, std::int64_t first, int count, bool& fault) {
  for (int n = 0; n < count && !fault; ++n) {
    if (LockByte(fd, first + n, fault)) return first + n;
  }
  return -1;
}

}  // namespace

SlotOutcome TakeSessionSlot(int slots, std::string_view call, int per_call, int in_all) {
  bool fault = false;
  std::int64_t own = TakeOne(slots, kCallPlaces + CallNumber(call) * kMaxSessionsPerCall,
                             per_call, fault);
  if (fault) return SlotOutcome::kFault;
  if (own < 0) return SlotOutcome::kCallFull;
  if (TakeOne(slots, 0, in_all, fault) >= 0) return SlotOutcome::kTaken;
  int saved = errno;
  UnlockByte(slots, own);
  errno = saved;
  return fault ? SlotOutcome::kFault : SlotOutcome::kAllFull;
}

bool RequestRate::Allow(Clock::time_point now) {
  while (!answered_.empty() && now - answered_.front() >= std::chrono::minutes(1)) {
    answered_.pop_front();
  }
  if (answered_.size() >= per_minute_) return false;
  answered_.push_back(now);
  return true;
}

}  // namespace kelpod
