#pragma once

// How FBB reads its import file MAIL.IN, as seen on the BBS itself: in
// pieces of at most 79 bytes, each taken for a line (a line feed ends a
// piece early and is not part of it; one right after a piece of 79 bytes
// is left for a piece of its own, an empty one). Outside a message an empty piece and
// one that begins "/AB" are skipped, and one that begins "SP " starts a
// message: the next piece is its title, the pieces after it its text, up
// to a piece that begins "/EX" (any case), which ends it, or one that
// begins "/AB" (any case), which throws it away. A NUL ends a piece's text
// where it stands; a piece holding Ctrl-Z is swallowed whole. A message
// that the file ends inside is never taken.

#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

struct FbbMessage {
  std::string command;             // "SP N0CALL @ W1BBS < P97"
  std::string title;
  std::vector<std::string> lines;  // the text, piece by piece
};

struct FbbRead {
  std::vector<FbbMessage> messages;  // those FBB takes in, in order
  int aborted = 0;                   // messages thrown away by /AB
  int unended = 0;                   // a message the file ended inside
  std::vector<std::string> stray;    // pieces outside a message that FBB could not take
};

FbbRead ReadAsFbb(std::string_view mail_in);

}  // namespace kelpod
