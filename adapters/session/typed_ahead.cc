/*
 * A capped queue: Keep adds at the back, Take removes from the front, and both adjust the same
 * line and byte counts.
 */
#include "typed_ahead.h"

namespace kelpod {

TypedAhead::Kept TypedAhead::Keep(Input input) {
  bool a_line = input.event == Connection::Event::kLine || input.event == Connection::Event::kTooLong;
  if (a_line) {
    if (lines_kept_ >= lines_ || bytes_kept_ + input.line.size() > kTypedAheadBytes) {
      if (dropping_) return Kept::kDropped;
      dropping_ = true;
      return Kept::kFirstDropped;
    }
    ++lines_kept_;
    bytes_kept_ += input.line.size();
  }
  kept_.push_back(std::move(input));
  return Kept::kKept;
}

// Call only while empty() is false: front() needs an element.
Input TypedAhead::Take() {
  Input next = std::move(kept_.front());
  kept_.pop_front();
  if (next.event == Connection::Event::kLine || next.event == Connection::Event::kTooLong) {
    --lines_kept_;
    bytes_kept_ -= next.line.size();
  }
  // Only an emptied queue lets kFirstDropped be returned again.
  if (kept_.empty()) dropping_ = false;
  return next;
}

}  // namespace kelpod
