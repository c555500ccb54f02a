#pragma once

// The user's connection: the lines that come in on one descriptor, with an
// idle limit, and what goes out on another, in writes of at most one packet.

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
  enum class Event { kLine, kTooLong, kEnd, kIdle };

  Connection(int in, int out, std::chrono::milliseconds idle, std::size_t packet_length,
             std::string_view line_end);

  // Waits for the next line. kLine: line() holds it. kTooLong: a line over
  // kLineCap came and was thrown away. kEnd: the input has ended (a last line
  // without a line end has been delivered first). kIdle: nothing came in
  // within the idle limit.
  Event Next();
  const std::string& line() const { return reader_.line(); }
  // The same for a line that has already come in, without waiting: kIdle
  // when no whole line is waiting.
  Event NextWaiting();

  // Queues bytes for the user; full packets go out as they fill.
  void Put(std::string_view bytes);
  // Queues one line with the host's line end.
  void PutLine(std::string_view text);
  // Sends what is queued. False once the connection has failed (the user
  // has gone, or has not taken a packet within the idle limit); later
  // output is dropped.
  bool Flush();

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
};

}  // namespace kelpod
