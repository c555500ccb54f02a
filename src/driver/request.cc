#include "driver/request.h"

namespace kelpod {

RequestScan::RequestScan(std::string_view request_line) : line_(request_line) {}

char RequestScan::CharacterInHand() const { return line_[static_cast<std::size_t>(position_) - 1]; }

bool RequestScan::AtEnd() const { return position_ > TextLength(line_); }

Text RequestScan::NameScan() {
  name_scanned_ = true;
  MarkerState state = MarkerState::kNotMet;
  Text name;
  for (; !AtEnd(); ++position_) {
    char c = CharacterInHand();
    // every "@" of the first word sets the state anew, and is not collected
    if (c == '@') state = MarkerState::kInHand;
    if (state == MarkerState::kCollecting) name += c;
    if (state == MarkerState::kInHand) state = MarkerState::kCollecting;
    // the first space of the line ends the scan, "@" or not; it has been
    // collected when it followed an "@"
    if (c == ' ') break;
  }
  return name;
}

Text RequestScan::NamePhase() {
  // A plain join, not JoinText: this phase cannot fail.
  Text reply_file_name = TrimTrailingSpaces(NameScan()) + ".OUT";
  if (reply_file_name == ".OUT") reply_file_name = "LO.OUT";
  return reply_file_name;
}

Text RequestScan::CommandScan() {
  MarkerState state = MarkerState::kNotMet;
  Text word;
  for (; !AtEnd(); ++position_) {
    char c = CharacterInHand();
    // spaces before the "*" do not stop the scan; a further "*" inside the
    // word is not collected
    if (c == '*') state = MarkerState::kInHand;
    if (state == MarkerState::kCollecting) word += c;
    // the space after the word ends it (a space right after "*" at once)
    if (state == MarkerState::kCollecting && c == ' ') break;
    if (state == MarkerState::kInHand) state = MarkerState::kCollecting;
  }
  return word;
}

Text RequestScan::ArgumentScan() {
  WordState state = WordState::kOutside;
  Text argument;
  for (; !AtEnd(); ++position_) {
    char c = CharacterInHand();
    // a character above the space belongs to the word; spaces and control
    // characters before it are skipped, and inside it dropped
    if (CompareText(std::string_view(&c, 1), " ") > 0) state = WordState::kInHand;
    if (state == WordState::kInHand) argument += c;
    if (state == WordState::kBegun && c == ' ') break;
    if (state == WordState::kInHand) state = WordState::kBegun;
  }
  return argument;
}

bool RequestScan::CommandPhase(Text& command_word, Text& command_argument) {
  if (!name_scanned_) (void)NameScan();

  // A request without either marker gets no answer.
  if (FindText(line_, "*") == 0 || FindText(line_, "@") == 0) return false;

  // The command word; a word whose value is 0 (HELP, INFO, "0") is known by
  // its first character.
  Text word = UpperCase(TrimTrailingSpaces(CommandScan()));
  if (NumericValue(word) == 0) word = LeftPart(word, 1);

  Text argument = ArgumentScan();
  command_word = word;
  command_argument = argument;
  return true;
}

}  // namespace kelpod
