#pragma once

// Lines as the BBS, the node and the mail system exchange them with the
// adapters: a line ends at a carriage return, a line feed, or a carriage
// return and line feed together (one end, not two). Written once here for
// every program that cuts such bytes into lines; kelpod's own reading of
// its files (base/files.h) keeps its own rules.

#include <string_view>
#include <vector>

namespace kelpod {

// Tells, byte by byte, where the lines of a stream end.
class LineEnds {
 public:
  enum class Byte {
    kText,     // part of the line
    kEnd,      // ends the line
    kPairEnd,  // the line feed of a CR LF pair: the carriage return ended it
  };

  Byte Take(char c) {
    if (c == '\n' && after_cr_) {
      after_cr_ = false;
      return Byte::kPairEnd;
    }
    after_cr_ = c == '\r';
    return c == '\r' || c == '\n' ? Byte::kEnd : Byte::kText;
  }

 private:
  bool after_cr_ = false;
};

// The lines of `bytes`, without their ends; a last line without an end
// counts, an empty tail after the last end does not.
std::vector<std::string_view> SplitLines(std::string_view bytes);

}  // namespace kelpod
