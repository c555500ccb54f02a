/*
 * Compares a trimmed, upper-cased copy of the line with four fixed words.
 */
#include "quit_word.h"

#include <string>

#include "base/texts.h"

namespace kelpod {

bool IsQuitWord(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // QUIT, the longest word, has four letters.
  if (line.size() > 4) return false;
  const std::string word = UpperCase(line);
  return word == "B" || word == "BYE" || word == "Q" || word == "QUIT";
}

}  // namespace kelpod
