#pragma once

// Texts and numbers: the elementary operations every reply is built from.
//
// A Text is a byte string of 0 to 32,767 bytes; every byte value may occur,
// NUL included, and there is no character-set conversion. A letter is A to Z
// or a to z and nothing else. Positions and counts are 1-based at this
// interface and only here. None of these operations keeps state; a failure is
// a RunError with the number given in each contract.

#include <string>
#include <string_view>

#include "base/run_error.h"

namespace kelpod {

using Text = std::string;

// The longest text there is.
inline constexpr int kMaxTextLength = 32767;

// The command tail as the host hands it over: the program's arguments (after
// its own name) joined by single spaces; no arguments give the empty tail.
// Raises 5 when the joined tail is longer than 32,767 bytes.
Text HostCommandTail(int argc, const char* const* argv);

// The request line read from a raw command tail: leading spaces (code 32
// only) skipped, the bytes up to the first carriage return or NUL copied with
// a to z turned to A to Z, trailing spaces kept.
Text ReadCommandTail(std::string_view raw_tail);

// The numeric value of a text, as a double. Leading spaces, tabs and line
// feeds are skipped; only the next 128 characters (blanks included) are
// looked at. Decimal numbers ignore spaces, tabs, LF and CR anywhere inside
// them; &H and &O (or a bare &) read whole numbers in base 16 or 8, whose
// digits form an unsigned 32-bit value. A text without a number reads as 0,
// a value too small for a double as 0.
// Raises 6 for a decimal power of ten above 400 (even 0E500), a value beyond
// the double range, or digits after "&" that need more than 32 bits;
// 13 for a "%" or "&" type mark that the number does not fit.
double NumericValue(std::string_view s);

// Byte-by-byte comparison as unsigned codes; a text that is the beginning of
// the other is the lesser. Returns a negative number, 0 or a positive number.
int CompareText(std::string_view a, std::string_view b);

// a to z become A to Z; every other byte stays.
Text UpperCase(std::string_view s);
inline constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Spaces (code 32) only; tabs, CR, LF and NUL stay.
Text TrimTrailingSpaces(std::string_view s);
Text TrimLeadingSpaces(std::string_view s);

// The first n bytes of s, or all of s when n is at least its length.
// Raises 5 when n < 0.
Text LeftPart(std::string_view s, int n);

// The bytes of s from position p on (counting from 1), at most n of them.
// A position past the end gives the empty text.
// Raises 5 when p < 1 or n < 0.
Text MidPart(std::string_view s, int p, int n);

// Where pattern first stands in s (from 1), byte for byte; 0 when nowhere.
// An empty s gives 0 even for an empty pattern; an empty pattern in a
// non-empty s gives 1.
int FindText(std::string_view s, std::string_view pattern);

// The text of one byte. Raises 5 when code is outside 0 to 255.
Text CharText(int code);

// The number of bytes of s.
int TextLength(std::string_view s);

// a followed by b. Raises 5 when the result would pass 32,767 bytes,
// 14 when no memory is left for it.
Text JoinText(std::string_view a, std::string_view b);

// Appends b to a in place, by the rules of JoinText (5 past 32,767 bytes,
// 14 without memory); a is unchanged when it raises.
void AppendText(Text& a, std::string_view b);

// A sign character (a space for zero and positive n, "-" for negative n)
// followed by the digits of the magnitude: " 53", " 0", "-7".
Text NumberText(int n);

// The nearest whole number, a value exactly halfway going to the even
// neighbour. Raises 6 outside -32768 to 32767.
int RoundToInteger(double value);

}  // namespace kelpod
