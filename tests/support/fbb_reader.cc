#include "support/fbb_reader.h"

#include <cctype>
#include <cstddef>

namespace kelpod {

namespace {

constexpr std::size_t kPiece = 79;

bool Begins(const std::string& piece, std::string_view command) {
  if (piece.size() < command.size()) return false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(piece[i])) != command[i]) return false;
  }
  return true;
}

// The pieces of the file as FBB's line reader hands them over: at most 79
// bytes, or fewer up to a line feed, which is taken with them; a piece of
// 79 bytes leaves the line feed after it for a piece of its own.
std::vector<std::string> Pieces(std::string_view bytes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && end - at < kPiece && bytes[end] != '\n') ++end;
    std::string piece(bytes.substr(at, end - at));
    at = end;
    if (at < bytes.size() && bytes[at] == '\n' && piece.size() < kPiece) ++at;
    if (piece.find('\x1A') != std::string::npos) continue;
    if (std::size_t nul = piece.find('\0'); nul != std::string::npos) piece.resize(nul);
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace

FbbRead ReadAsFbb(std::string_view mail_in) {
  FbbRead read;
  enum { kBetween, kTitle, kText } state = kBetween;
  FbbMessage message;
  for (const std::string& piece : Pieces(mail_in)) {
    switch (state) {
      case kBetween:
        if (piece.empty() || Begins(piece, "/AB")) break;
        if (Begins(piece, "SP ")) {
          message = FbbMessage{piece, "", {}};
          state = kTitle;
        } else {
          read.stray.push_back(piece);
        }
        break;
      case kTitle:
      case kText:
        if (Begins(piece, "/EX")) {
          read.messages.push_back(message);
          state = kBetween;
        } else if (Begins(piece, "/AB")) {
          ++read.aborted;
          state = kBetween;
        } else if (state == kTitle) {
          message.title = piece;
          state = kText;
        } else {
          message.lines.push_back(piece);
        }
        break;
    }
  }
  if (state != kBetween) ++read.unended;
  return read;
}

}  // namespace kelpod
