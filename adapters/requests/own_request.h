#pragma once

// The adapters' own requests, which kelpod itself does not know: a paragraph
// of a section, a search of the text, a definition, the page length. A user
// line that is none of these goes to kelpod as it is.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelpod::requests {

// The most markers in one paragraph request: (a)(1)(i)(A)(1)(i) is as deep
// as the Code goes.
inline constexpr std::size_t kMostMarkers = 6;
// The longest marker between its brackets: (xviii) is five.
inline constexpr std::size_t kLongestMarker = 6;
// The most words of one search, and the longest word.
inline constexpr std::size_t kMostSearchWords = 8;
inline constexpr std::size_t kLongestSearchWord = 40;
// The longest term of a definition request, and the longest page.
inline constexpr std::size_t kLongestTerm = 60;
inline constexpr int kLongestPage = 200;
// The page length of a bare "P".
inline constexpr int kDefaultPage = 20;

// 97.119(b)(3): the section as kelpod takes it ("97.119" or "119") and the
// markers as typed, without their brackets.
struct ParagraphRequest {
  std::string section;
  std::vector<std::string> markers;
};
// F word...: the words, upper case.
struct SearchRequest {
  std::vector<std::string> words;
};
// D term: the term, its words joined by single spaces.
struct DefinitionRequest {
  std::string term;
};
// P n: lines per page, 0 for no paging.
struct PageRequest {
  int lines = kDefaultPage;
};
// A request of ours that cannot be answered as typed: the one line that
// says why.
struct BadRequest {
  std::string line;
};
// Not one of ours: kelpod's.
struct KelpodRequest {};

using OwnRequest = std::variant<KelpodRequest, ParagraphRequest, SearchRequest,
                                DefinitionRequest, PageRequest, BadRequest>;

// The words of a user's line, split at spaces; a first word "97" with more
// words behind it (the BBS command the replies speak of) is dropped.
std::vector<std::string> LineWords(std::string_view line);

// What `words` ask for. The command words F, D and P are single letters in
// any case; a paragraph request is a section number with a bracket behind
// it, or followed by words that each begin with one. Anything else is
// kelpod's.
OwnRequest ParseOwnRequest(const std::vector<std::string>& words);

}  // namespace kelpod::requests
