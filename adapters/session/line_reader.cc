/*
 * Push gathers text bytes in pending_ until LineEnds reports an end; EndLine then hands them over
 * as line_, and Finish does the same for an unended last line.
 */
#include "line_reader.h"

namespace kelpod {

LineReader::Event LineReader::Push(char c) {
  if (c == '\0') return Event::kNone;  // dropped, and no end of a CR LF pair
  switch (ends_.Take(c)) {
    case LineEnds::Byte::kText:
      break;
    case LineEnds::Byte::kEnd:
      return EndLine();
    case LineEnds::Byte::kPairEnd:
      return Event::kNone;
  }
  if (pending_.size() < cap_) {
    pending_ += c;
  } else {
    // The byte is dropped but the flag remembers it, so a line of exactly cap_ bytes still counts
    // as kLine.
    overlong_ = true;
  }
  return Event::kNone;
}

LineReader::Event LineReader::Finish() {
  if (pending_.empty() && !overlong_) return Event::kNone;
  return EndLine();
}

LineReader::Event LineReader::EndLine() {
  bool overlong = overlong_;
  overlong_ = false;
  line_.swap(pending_);
  pending_.clear();
  if (overlong) {
    line_.clear();
    return Event::kTooLong;
  }
  return Event::kLine;
}

}  // namespace kelpod
