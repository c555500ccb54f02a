#pragma once

// The answers sent to each sender within the last hour, so that no sender
// (a user who floods the server, an automatic answerer that slipped past
// every other test) has more than so many. The ledger is a file in the
// working directory with one line "SECONDS CALL" for each answer, the time
// in seconds since the epoch; lines older than an hour are dropped
// whenever it is written. Runs take turns at it with flock(2).

#include <ctime>
#include <string>
#include <string_view>

namespace kelpod {

inline constexpr char kLedgerFile[] = "kelpod-mail.sent";

// Of `wanted` answers to `call` at `now`, how many it may still have (at
// most `per_hour` within the hour before), recorded in the ledger `path`
// as sent. -1, with errno, when the ledger cannot be read or written.
int TakeAnswers(const std::string& path, std::string_view call, std::time_t now, int per_hour,
                int wanted);

}  // namespace kelpod
