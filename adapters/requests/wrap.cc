/*
 * Wraps text greedily: words gather in one line until the next would pass the width, and a run of
 * spaces counts as one.
 */
#include "wrap.h"

#include <algorithm>

namespace kelpod::requests {

std::vector<std::string> WrapAtSpaces(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    // Runs only with the line empty: at width 4, "abcdefghij" gives "abcd" and "efgh", and "ij"
    // stays for later words to join.
    while (line.size() + word.size() > width) {
      std::size_t room = width - line.size();
      lines.push_back(line + std::string(word.substr(0, room)));
      line.clear();
      word.remove_prefix(room);
    }
    line += word;
  }
  // Empty or blank text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace kelpod::requests
