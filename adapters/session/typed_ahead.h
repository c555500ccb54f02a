#pragma once

// The lines a user typed before a prompt of the paging was sent, kept to be
// answered in turn after the reply: a line typed ahead is a request of its
// own, never the answer to a prompt written after it. A user who types far
// ahead (a file sent by mistake, a flood) cannot make the session hold more
// than it will answer: at most so many lines and kTypedAheadBytes bytes are
// kept, later lines are dropped, and the first line dropped since the queue
// was last empty is the one to say so for.

#include <cstddef>
#include <deque>
#include <string>

#include "connection.h"

namespace kelpod {

inline constexpr std::size_t kTypedAheadBytes = 4096;

// A line from the user, or another event of the connection, kept for later.
struct Input {
  Connection::Event event;
  std::string line;
};

class TypedAhead {
 public:
  explicit TypedAhead(std::size_t lines) : lines_(lines) {}

  enum class Kept { kKept, kDropped, kFirstDropped };

  // Keeps `input` at the end of the queue. Events other than lines (the end
  // of the input, a time-out) are always kept: they take no room.
  Kept Keep(Input input);

  bool empty() const { return kept_.empty(); }
  // The input kept first, taken out of the queue.
  Input Take();

 private:
  std::size_t lines_;
  std::deque<Input> kept_;
  std::size_t lines_kept_ = 0;
  std::size_t bytes_kept_ = 0;
  bool dropping_ = false;
};

}  // namespace kelpod
