/*
 * Turns a user's line into one typed request. LineWords splits the line, ParseOwnRequest picks a
 * parser by the first word, and that parser returns its request or a BadRequest with the sentence
 * for the user. The parsers rely on ParseOwnRequest for the shape of the first word and check the
 * rest themselves, the first fault found deciding the message. No state is kept between calls.
 */
#include "own_request.h"

#include <cctype>
#include <charconv>

#include "base/texts.h"

namespace kelpod::requests {

namespace {

constexpr char kBadParagraph[] =
    "Bad paragraph request: write it as 97.119(b) or 119(b)(3)";
constexpr char kTooManyMarkers[] = "Too many paragraph markers: at most 6, as in 97.3(a)(11)(i)";
constexpr char kNoWords[] = "F needs a word to search for: F repeater";
constexpr char kTooManyWords[] = "Too many search words: at most 8";
constexpr char kLongWord[] = "A search word is at most 40 characters";
constexpr char kUnprintable[] = "Search words must be plain printable text";
constexpr char kNoTerm[] = "D needs a term: D repeater";
constexpr char kLongTerm[] = "A term is at most 60 characters";
constexpr char kUnprintableTerm[] = "A term must be plain printable text";
constexpr char kBadPage[] = "P takes the lines per page, 0 to 200: P 20, or P 0 for none";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Plain printable text: no control character, nothing beyond ASCII.
bool IsPrintable(std::string_view word) {
  for (char c : word) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7e) return false;
  }
  return true;
}


bool IsWord(std::string_view word, char letter) {
  return word.size() == 1 && AsciiUpper(word[0]) == letter;
}

// "97.119", "119": an optional "97." and one to four digits.
bool IsSectionNumber(std::string_view text) {
  // The prefix comes off once, so "97." alone leaves nothing and fails, while "97" without a dot
  // passes as a two-digit number.
  if (text.substr(0, 3) == "97.") text.remove_prefix(3);
  if (text.empty() || text.size() > 4) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

OwnRequest ParseParagraph(std::string_view word) {
  // `word` must hold a bracket, which ParseOwnRequest makes sure of: with none, `bracket` would be
  // npos and the substr for `rest` would throw.
  std::size_t bracket = word.find('(');
  std::string_view section = word.substr(0, bracket);
  if (!IsSectionNumber(section)) return BadRequest{kBadParagraph};
  ParagraphRequest request{std::string(section), {}};
  std::string_view rest = word.substr(bracket);
  while (!rest.empty()) {
    std::size_t close = rest.find(')');
    // Each turn takes one marker off the front: "(b)(3)" gives b and leaves "(3)". Text between or
    // behind the brackets, a missing ")" and an empty "()" all end here.
    if (rest[0] != '(' || close == std::string_view::npos || close == 1) {
      return BadRequest{kBadParagraph};
    }
    std::string_view marker = rest.substr(1, close - 1);
    if (marker.size() > kLongestMarker) return BadRequest{kBadParagraph};
    for (char c : marker) {
      if (!IsDigit(c) && !IsLetter(c)) return BadRequest{kBadParagraph};
    }
    if (request.markers.size() == kMostMarkers) return BadRequest{kTooManyMarkers};
    request.markers.emplace_back(marker);
    rest.remove_prefix(close + 1);
  }
  return request;
}

OwnRequest ParseSearch(const std::vector<std::string>& words) {
  if (words.size() < 2) return BadRequest{kNoWords};
  if (words.size() - 1 > kMostSearchWords) return BadRequest{kTooManyWords};
  SearchRequest request;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Ahead of the length check, so that size() counts characters there: what passes is ASCII, one
    // byte each.
    if (!IsPrintable(words[i])) return BadRequest{kUnprintable};
    if (words[i].size() > kLongestSearchWord) return BadRequest{kLongWord};
    std::string upper;
    for (char c : words[i]) upper += AsciiUpper(c);
    request.words.push_back(upper);
  }
  return request;
}

OwnRequest ParseDefinition(const std::vector<std::string>& words) {
  if (words.size() < 2) return BadRequest{kNoTerm};
  DefinitionRequest request;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!IsPrintable(words[i])) return BadRequest{kUnprintableTerm};
    if (!request.term.empty()) request.term += ' ';
    request.term += words[i];
    // The joining spaces count too: two words of 30 characters make 61 and are refused.
    if (request.term.size() > kLongestTerm) return BadRequest{kLongTerm};
  }
  return request;
}

OwnRequest ParsePage(const std::vector<std::string>& words) {
  if (words.size() == 1) return PageRequest{};
  if (words.size() > 2) return BadRequest{kBadPage};
  const std::string& value = words[1];
  int lines = -1;
  auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), lines);
  // from_chars stops at the first character it cannot use, so the end is compared to refuse "20x";
  // "-5" parses and falls to the range check, and a number too big for int sets `fault`.
  if (fault != std::errc() || end != value.data() + value.size() || lines < 0 ||
      lines > kLongestPage) {
    return BadRequest{kBadPage};
  }
  return PageRequest{lines};
}

}  // namespace

std::vector<std::string> LineWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  // "97 119" becomes "119"; the size check keeps a bare "97" from leaving no words.
  if (words.size() > 1 && words[0] == "97") words.erase(words.begin());
  return words;
}

OwnRequest ParseOwnRequest(const std::vector<std::string>& words) {
  if (words.empty()) return KelpodRequest{};
  const std::string& first = words[0];
  if (IsWord(first, 'F')) return ParseSearch(words);
  if (IsWord(first, 'D')) return ParseDefinition(words);
  if (IsWord(first, 'P')) return ParsePage(words);
  // a section number with a bracket behind it; "97.119" alone is kelpod's.
  // Markers typed apart ("97.119 (a)", "97.119(b) (1)") are one request.
  std::size_t apart = 1;
  while (apart < words.size() && words[apart][0] == '(') ++apart;
  bool bracket = first.find('(') != std::string::npos;
  // With no bracket in the first word, the words behind it must all begin with one: "97.119 (a)"
  // is joined to "97.119(a)", but "97.119 (a) x" stays kelpod's, since `apart` stops at 2 of 3
  // words.
  if (!IsDigit(first[0]) || (!bracket && (apart == 1 || apart < words.size()))) {
    return KelpodRequest{};
  }
  std::string request = first;
  for (std::size_t i = 1; i < apart; ++i) request += words[i];
  return ParseParagraph(request);
}

}  // namespace kelpod::requests
