#pragma once

// Turns the bytes of a reply file into what the connection carries. The
// reply's lines end in CR LF; the host may want CR, LF or CR LF. A carriage
// return and line feed together, a lone carriage return and a lone line feed
// each become one line end of the host's kind. Ctrl-Z ends the reply: it and
// everything after it are never sent.

#include <string>
#include <string_view>

#include "host/lines.h"

namespace kelpod {

class ReplyText {
 public:
  explicit ReplyText(std::string_view line_end) : line_end_(line_end) {}

  // Appends to `out` what the next bytes of the reply `in` become.
  void Feed(std::string_view in, std::string& out);

  // Appends a line end to `out` when the reply's last line had none, so that
  // what comes next starts on a line of its own.
  void Finish(std::string& out);

  // Whether a Ctrl-Z has ended the reply; later bytes are then ignored.
  bool ended() const { return ended_; }

 private:
  std::string line_end_;
  LineEnds ends_;
  bool line_open_ = false;
  bool ended_ = false;
};

}  // namespace kelpod
