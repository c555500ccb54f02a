#pragma once

// The classes of a regulation text's lines, as the scan tells them apart.
// Every test looks at the line with its leading spaces (and only spaces)
// removed; a line shorter than a pattern never matches it. The checker of a
// sysop's files uses the same tests, so that it sees the text as a look-up
// does.

#include <cstddef>
#include <string_view>

#include "base/texts.h"

namespace kelpod {

// The line without its leading spaces; tabs stay.
inline std::string_view TrimmedLine(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// Whether the first characters of `trimmed`, upper-cased, are `pattern`
// (upper case already).
inline bool BeginsWithUpperCased(std::string_view trimmed, std::string_view pattern) {
  if (trimmed.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (AsciiUpper(trimmed[i]) != pattern[i]) return false;
  }
  return true;
}

// The words the headings begin with, the last two in any case.
inline constexpr std::string_view kSectionListWord = "97";
inline constexpr std::string_view kSectionStartWord = "97.";
inline constexpr std::string_view kSubpartWord = "SUBPART";
inline constexpr std::string_view kAppendixWord = "APPENDIX";

// Listed by the section list built from the text.
inline bool IsSectionListLine(std::string_view trimmed) {
  return trimmed.substr(0, kSectionListWord.size()) == kSectionListWord;
}
// Ends the entry being gathered.
inline bool IsSectionStart(std::string_view trimmed) {
  return trimmed.substr(0, kSectionStartWord.size()) == kSectionStartWord;
}
// Listed, after an empty line, by the section list built from the text.
inline bool IsSubpartHeading(std::string_view trimmed) {
  return BeginsWithUpperCased(trimmed, kSubpartWord);
}
// Starts an appendix, and ends the entry being gathered.
inline bool IsAppendixHeading(std::string_view trimmed) {
  return BeginsWithUpperCased(trimmed, kAppendixWord);
}

}  // namespace kelpod
