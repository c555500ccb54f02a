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
    if (c == '\n' && after_cr_) {  // the second half of CR LF
      after_cr_ = false;
      continue;
    }
    after_cr_ = (c == '\r');
    if (c == '\r' || c == '\n') {
      out += line_end_;
      line_open_ = false;
    } else {
      out += c;
      line_open_ = true;
    }
  }
}

void ReplyText::Finish(std::string& out) {
  if (line_open_) out += line_end_;
  line_open_ = false;
}

}  // namespace kelpod
