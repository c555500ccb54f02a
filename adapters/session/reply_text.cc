/*
 * Converts a reply piece by piece: the members carry the line state from one Feed to the next, and
 * Finish closes an open last line.
 */
#include "reply_text.h"

namespace kelpod {

namespace {
constexpr char kCtrlZ = 0x1A;
}

void ReplyText::Feed(std::string_view in, std::string& out) {
  for (char c : in) {
    if (ended_) return;
    if (c == kCtrlZ) {
      ended_ = true;
      return;
    }
    switch (ends_.Take(c)) {
      case LineEnds::Byte::kText:
        out += c;
        line_open_ = true;
        break;
      case LineEnds::Byte::kEnd:
        out += line_end_;
        line_open_ = false;
        break;
      // The pair's first byte has already written the line end.
      case LineEnds::Byte::kPairEnd:
        break;
    }
  }
}

void ReplyText::Finish(std::string& out) {
  if (line_open_) out += line_end_;
  line_open_ = false;
}

}  // namespace kelpod
