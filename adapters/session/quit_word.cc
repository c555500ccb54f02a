#include "quit_word.h"

#include <string>

namespace kelpod {

bool IsQuitWord(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  if (line.size() > 4) return false;
  std::string word;
  for (char c : line) word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return word == "B" || word == "BYE" || word == "Q" || word == "QUIT";
}

}  // namespace kelpod
