#pragma once

// The user's connection: the lines that come in on one descriptor, with an
// idle limit, and what goes out on another, in writes of at most one packet.
// The idle limit counts from the start of each wait for a line: bytes that
// end no line (a trickle, NUL bytes) are no sign of life. A whole session
// may also be given an end, after which no wait and no write goes on.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "line_reader.h"

namespace kelpod {

// The longest line taken from the user, without its line end. A request is
// a command word and one argument ("S 97.305", "A 4"); the one-shot server
// reads nothing after that. 256 is the largest frame that an AX.25 link
// carries by default, so any line typed at once fits, while a runaway sender
// (a file sent by mistake, line noise) cannot grow a line without end.
inline constexpr std::size_t kLineCap = 256;

class Connection {
 public:
  enum class Event { kLine, kTooLong, kEnd, kIdle, kTimeUp };
  using Clock = std::chrono::steady_clock;

  Connection(int in, int out, std::chrono::milliseconds idle, std::size_t packet_length,
             std::string_view line_end);

  // Waits for the next line. kLine: line() holds it. kTooLong: a line over
  // kLineCap came and was thrown away. kEnd: the input has ended (a last line
  // without a line end has been delivered first). kIdle: nothing came in
  // within the idle limit. kTimeUp: the session's end has come.
  Event Next();
  // The same with a limit of its own in place of the idle limit.
  Event NextWithin(std::chrono::milliseconds wait);
  const std::string& line() const { return reader_.line(); }
  // The same for a line that has already come in, without waiting: kIdle
  // when no whole line is waiting (kTimeUp once the session's end has come).
  Event NextWaiting();

  // Queues bytes for the user; full packets go out as they fill.
  void Put(std::string_view bytes);
  // Queues one line with the host's line end.
  void PutLine(std::string_view text);
  // Sends what is queued. False once the connection has failed (the user
  // has gone, or has not taken a packet within the idle limit); later
  // output is dropped.
  bool Flush();

  // The time after which every wait ends with kTimeUp and every write
  // fails; none at first.
  void set_session_end(Clock::time_point end) { session_end_ = end; }
  bool time_up() const { return Clock::now() >= session_end_; }
  // Lets the last words out after the session's end: a few seconds more.
  void GraceForLastWords();

  // The bytes queued for the user so far, the session's own lines included.
  std::size_t sent() const { return sent_; }

  const std::string& line_end() const { return line_end_; }
  bool broken() const { return broken_; }

 private:
  Event Take(std::chrono::milliseconds wait);
  bool WritePacket(std::string_view packet);

  int in_;
  int out_;
  std::chrono::milliseconds idle_;
  std::size_t packet_length_;
  std::string line_end_;
  LineReader reader_{kLineCap};
  char buffer_[4096];
  std::size_t buffered_ = 0;
  std::size_t taken_ = 0;
  bool ended_ = false;
  std::string pending_;
  bool broken_ = false;
  Clock::time_point session_end_ = Clock::time_point::max();
  std::size_t sent_ = 0;
};

}  // namespace kelpod
