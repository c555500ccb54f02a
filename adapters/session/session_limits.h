#pragma once

// The limits that keep one user, or a crowd of them, from holding the
// session adapter for good: how many sessions are served at once, for one
// callsign and in all, and how many requests one session asks in a minute.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace kelpod {

// The most sessions one callsign may be allowed; the places of a callsign
// are that many bytes of the file.
inline constexpr int kMaxSessionsPerCall = 256;

enum class SlotOutcome { kTaken, kCallFull, kAllFull, kFault };

// Takes a place for a session of `call` (a clean callsign) in the file open
// read-write as `slots`: one of the `per_call` places of that callsign
// and one of the `in_all` places of every session. kCallFull or kAllFull
// when all of them are held by other sessions, which leaves nothing taken;
// kFault (errno set) when the file cannot be locked. A place is a lock on
// one byte of the file, held for as long as `slots` stays open: the kernel
// lets it go when its session ends, however it ends, so a killed session
// never keeps a place. Taking one never waits. The file stays as it is, and
// its flock(2) (the runs' turns) is another lock, which these never meet.
SlotOutcome TakeSessionSlot(int slots, std::string_view call, int per_call, int in_all);

// The requests of one session in the last minute: a request is answered
// only while fewer than `per_minute` were answered within the minute before
// it.
class RequestRate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RequestRate(int per_minute) : per_minute_(static_cast<std::size_t>(per_minute)) {}

  // Whether a request at `now` may be answered; one that may counts.
  bool Allow(Clock::time_point now);

 private:
  std::size_t per_minute_;
  std::deque<Clock::time_point> answered_;
};

}  // namespace kelpod
