#include "line_reader.h"

namespace kelpod {

LineReader::Event LineReader::Push(char c) {
  if (c == '\0') return Event::kNone;  // dropped, and no end of a CR LF pair
  if (c == '\n' && after_cr_) {        // the second half of CR LF
    after_cr_ = false;
    return Event::kNone;
  }
  after_cr_ = (c == '\r');
  if (c == '\r' || c == '\n') return EndLine();
  if (pending_.size() < cap_) {
    pending_ += c;
  } else {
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
