/*
 * Turns split words back into one request: the first word is tested as a section and the rest as
 * markers, and when all of them pass, the brackets are put back; otherwise the words are joined
 * with spaces.
 */
#include "pg_words.h"

#include <algorithm>

namespace kelpod {

namespace {

bool AllOf(std::string_view word, bool (*test)(char)) {
  return !word.empty() && std::all_of(word.begin(), word.end(), test);
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// 97.119, 119: a section's number, with or without the part's.
bool Section(std::string_view word) {
  // "97.119" is tested as "119"; a bare "97." leaves nothing, which AllOf refuses.
  if (word.substr(0, 3) == "97.") word.remove_prefix(3);
  return word.size() <= 4 && AllOf(word, Digit);
}

// b, 3, iv, A: a paragraph's marker without its brackets.
bool Marker(std::string_view word) {
  return (word.size() <= 4 && AllOf(word, Letter)) || (word.size() <= 3 && AllOf(word, Digit));
}

}  // namespace

std::string PgRequest(const std::vector<std::string_view>& words) {
  std::string request;
  // A section alone fails the size test, yet the plain join returns it unchanged.
  bool paragraph = words.size() >= 2 && words.size() <= 7 && Section(words[0]) &&
                   std::all_of(words.begin() + 1, words.end(), Marker);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (paragraph && i > 0) {
      request += '(';
      request += words[i];
      request += ')';
      continue;
    }
    if (!request.empty()) request += ' ';
    request += words[i];
  }
  return request;
}

}  // namespace kelpod
