#pragma once

// Cuts the bytes that come in from the connection into lines. A line ends
// at a carriage return, a line feed, or a carriage return and line feed
// together; NUL bytes are dropped (so CR NUL LF is still one line end).
// A line longer than the cap is not cut short: it is thrown away whole and
// reported, so that the tail of a long line is never taken as a request.

#include <cstddef>
#include <string>

#include "host/lines.h"

namespace kelpod {

class LineReader {
 public:
  enum class Event { kNone, kLine, kTooLong };

  explicit LineReader(std::size_t cap) : cap_(cap) {}

  // Takes one byte. kLine when the byte ended a line of at most the cap
  // (then line() holds it, without its end); kTooLong when it ended a longer
  // one; kNone otherwise.
  Event Push(char c);

  // Ends the input: a last line without a line end counts as a line.
  Event Finish();

  // The line that the last kLine delivered.
  const std::string& line() const { return line_; }

 private:
  Event EndLine();

  std::size_t cap_;
  std::string line_;
  std::string pending_;
  LineEnds ends_;
  bool overlong_ = false;
};

}  // namespace kelpod
