// The request line through its three scans, from an arbitrary command tail,
// against the rules written out a second way: the name is what follows the
// first "@" of the first word; the command word follows the first "*" after
// the first space, up to the next space; the argument is the next run of
// characters above the space after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "driver/request.h"
#include "fuzz_check.h"

namespace {

using kelpod::Text;
using kelpod::fuzz::Require;

bool Above(char c) { return static_cast<unsigned char>(c) > 32; }

Text Without(std::string_view text, char dropped) {
  Text kept;
  for (char c : text) {
    if (c != dropped) kept += c;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  Text line = kelpod::ReadCommandTail(tail);

  Require(line.empty() || line[0] != ' ', "leading spaces are skipped");
  for (char c : line) {
    Require(c != '\r' && c != '\0', "the line ends before a carriage return or NUL");
    Require(c < 'a' || c > 'z', "the line is upper case");
  }

  // The name: the first word, after its first "@", without further "@"s.
  std::size_t space = line.find(' ');
  std::size_t word_end = space == Text::npos ? line.size() : space;
  std::string_view first_word = std::string_view(line).substr(0, word_end);
  std::size_t at = first_word.find('@');
  Text name = at == std::string_view::npos ? Text() : Without(first_word.substr(at + 1), '@');
  Text want_reply = name.empty() ? Text("LO.OUT") : name + ".OUT";

  kelpod::RequestScan scan(line);
  Text reply = scan.NamePhase();
  Require(reply == want_reply, "the reply file name");

  Text word = "unset";
  Text argument = "unset";
  bool accepted = false;
  int raised = 0;
  try {
    accepted = scan.CommandPhase(word, argument);
  } catch (const kelpod::RunError& failure) {
    raised = failure.number();
  }
  bool has_markers = line.find('*') != Text::npos && line.find('@') != Text::npos;
  if (!has_markers) {
    Require(!accepted && raised == 0, "a request without both markers is dropped");
    return 0;
  }
  Require(raised == 0 || raised == kelpod::kOverflow || raised == kelpod::kTypeMismatch,
          "only the command word's value can fail, with 6 or 13");
  if (raised != 0) {
    Require(word == "unset" && argument == "unset", "a failure delivers nothing");
    return 0;
  }
  Require(accepted, "a request with both markers is accepted");

  // The command word: after the first "*" behind the first space, up to
  // the next space, further "*"s dropped; cut to its first character when
  // its value is 0.
  std::size_t star = line.find('*', word_end);
  Text want_word;
  std::size_t stop = line.size();
  if (star != Text::npos) {
    std::size_t end = line.find(' ', star + 1);
    stop = end == Text::npos ? line.size() : end;
    want_word = Without(std::string_view(line).substr(star + 1, stop - star - 1), '*');
  }
  if (kelpod::NumericValue(want_word) == 0) want_word = want_word.substr(0, 1);
  Require(word == want_word, "the command word");

  // The argument: characters above the space, from the first of them after
  // the word up to the next space; control characters inside are dropped.
  std::size_t i = stop;
  while (i < line.size() && !Above(line[i])) ++i;
  Text want_argument;
  for (; i < line.size() && line[i] != ' '; ++i) {
    if (Above(line[i])) want_argument += line[i];
  }
  Require(argument == want_argument, "the command argument");
  return 0;
}
