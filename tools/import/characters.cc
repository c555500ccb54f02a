#include "characters.h"

#include <cstdio>
#include <unordered_map>

namespace kelpod::import {

namespace {

std::string Mark(char mark) { return std::string(1, mark); }

const std::unordered_map<char32_t, std::string>& Table() {
  static const std::unordered_map<char32_t, std::string> table = {
      // Spaces of every width are spaces; invisible ones are nothing.
      {0x00A0, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
      {0x2006, " "}, {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "},
      {0x202F, " "}, {0x200B, ""}, {0x00AD, ""}, {0xFEFF, ""},
      // Signs of the rules' own texts.
      {0x00A7, Mark(kSectionSign)},
      {0x00B6, "para."},
      {0x00B0, Mark(kDegree)},
      {0x00B5, "u"}, {0x03BC, "u"},  // micro: 25 uW
      {0x03A9, "ohm"}, {0x2126, "ohm"},
      {0x03BB, "lambda"},
      // Minus and dashes: a minus and the short dashes are a hyphen, the
      // long dashes two.
      {0x2212, "-"}, {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"},
      {0x2014, "--"}, {0x2015, "--"},
      // Quotes and primes.
      {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"}, {0x2032, "'"},
      {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""}, {0x2033, "\""},
      {0x00AB, "\""}, {0x00BB, "\""},
      // Fractions, after a digit joined by a hyphen: 1-1/2.
      {0x00BC, Mark(kFraction) + "1/4"}, {0x00BD, Mark(kFraction) + "1/2"},
      {0x00BE, Mark(kFraction) + "3/4"}, {0x2153, Mark(kFraction) + "1/3"},
      {0x2154, Mark(kFraction) + "2/3"}, {0x215B, Mark(kFraction) + "1/8"},
      {0x215C, Mark(kFraction) + "3/8"}, {0x215D, Mark(kFraction) + "5/8"},
      {0x215E, Mark(kFraction) + "7/8"},
      // Powers.
      {0x00B9, "^1"}, {0x00B2, "^2"}, {0x00B3, "^3"},
      // Arithmetic and comparison.
      {0x00D7, "x"}, {0x00F7, "/"}, {0x00B1, "+/-"}, {0x2264, "<="}, {0x2265, ">="},
      {0x2260, "!="}, {0x2248, "~="},
      // Marks of the printed page.
      {0x2022, "*"}, {0x2026, "..."}, {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x2122, "(TM)"},
      // Latin letters with accents: the letter alone.
      {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C4, "A"},
      {0x00C7, "C"}, {0x00C8, "E"}, {0x00C9, "E"}, {0x00CA, "E"}, {0x00CB, "E"},
      {0x00CD, "I"}, {0x00CE, "I"}, {0x00CF, "I"}, {0x00D1, "N"}, {0x00D3, "O"},
      {0x00D4, "O"}, {0x00D6, "O"}, {0x00DA, "U"}, {0x00DB, "U"}, {0x00DC, "U"},
      {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"}, {0x00E3, "a"}, {0x00E4, "a"},
      {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"}, {0x00EA, "e"}, {0x00EB, "e"},
      {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"}, {0x00F1, "n"}, {0x00F3, "o"},
      {0x00F4, "o"}, {0x00F6, "o"}, {0x00FA, "u"}, {0x00FB, "u"}, {0x00FC, "u"},
  };
  return table;
}

}  // namespace

std::optional<std::string> AsciiFor(char32_t c) {
  auto found = Table().find(c);
  if (found == Table().end()) return std::nullopt;
  return found->second;
}

std::string DescribeCharacter(char32_t c) {
  std::string utf8;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    // A control character: its code alone.
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return utf8.empty() ? std::string(code) : std::string(code) + " \"" + utf8 + "\"";
}

}  // namespace kelpod::import
