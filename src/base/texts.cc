/*
 * Joins, cuts, searches and converts texts, counting character positions from 1. No state is kept
 * between calls, so the functions can be called in any order. Bad input is raised as a RunError: 5
 * for an argument out of range or a result over kMaxTextLength, 6 for a number outside 16 bits.
 * JoinText leaves its length check and its out-of-memory mapping to 14 to AppendText.
 */
#include "base/texts.h"

#include <cmath>
#include <new>

namespace kelpod {

Text HostCommandTail(int argc, const char* const* argv) {
  Text tail;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    // Counts the separating space that goes before every argument but the first, so the limit
    // holds for the tail as it will stand.
    std::size_t added = argument.size() + (i > 1 ? 1 : 0);
    if (tail.size() + added > static_cast<std::size_t>(kMaxTextLength)) {
      throw RunError(kIllegalFunctionCall);
    }
    if (i > 1) tail += ' ';
    tail += argument;
  }
  return tail;
}

Text ReadCommandTail(std::string_view raw_tail) {
  std::size_t start = 0;
  while (start < raw_tail.size() && raw_tail[start] == ' ') ++start;
  Text line;
  for (std::size_t i = start; i < raw_tail.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw_tail[i]);
    if (c == 13 || c == 0) break;  // the tail ends at a carriage return or NUL
    line += AsciiUpper(static_cast<char>(c));
  }
  return line;
}

int CompareText(std::string_view a, std::string_view b) {
  // string_view compares as unsigned bytes, the shorter prefix first
  return a.compare(b);
}

Text UpperCase(std::string_view s) {
  Text result(s);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

Text TrimTrailingSpaces(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return Text(s.substr(0, end));
}

Text TrimLeadingSpaces(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return Text(s.substr(start));
}

Text LeftPart(std::string_view s, int n) {
  if (n < 0) throw RunError(kIllegalFunctionCall);
  return Text(s.substr(0, static_cast<std::size_t>(n)));
}

Text MidPart(std::string_view s, int p, int n) {
  if (p < 1 || n < 0) throw RunError(kIllegalFunctionCall);
  // Must come before substr, which throws std::out_of_range for a start beyond the end. With
  // "ABC", p = 4 already gives an empty text.
  if (static_cast<std::size_t>(p) > s.size()) return Text();
  return Text(s.substr(static_cast<std::size_t>(p) - 1, static_cast<std::size_t>(n)));
}

int FindText(std::string_view s, std::string_view pattern) {
  if (s.empty()) return 0;  // even for an empty pattern
  std::size_t at = s.find(pattern);
  // An empty pattern in a non-empty text is found at 1.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text CharText(int code) {
  if (code < 0 || code > 255) throw RunError(kIllegalFunctionCall);
  return Text(1, static_cast<char>(code));
}

int TextLength(std::string_view s) { return static_cast<int>(s.size()); }

Text JoinText(std::string_view a, std::string_view b) {
  Text result;  // built by AppendText, so that copying a cannot fail unmapped
  AppendText(result, a);
  AppendText(result, b);
  return result;
}

void AppendText(Text& a, std::string_view b) {
  // Checked before appending, so a result that is too long leaves `a` unchanged.
  if (a.size() + b.size() > static_cast<std::size_t>(kMaxTextLength)) {
    throw RunError(kIllegalFunctionCall);
  }
  try {
    a.append(b);
  } catch (const std::bad_alloc&) {
    throw RunError(kOutOfStringSpace);
  }
}

Text NumberText(int n) {
  Text digits;
  // widened first: the magnitude of the most negative int does not fit an int
  long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
  // Runs at least once, so that 0 gives " 0" and not a lone space.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude > 0);
  return (n < 0 ? "-" : " ") + digits;
}

int RoundToInteger(double value) {
  // nearbyint rounds halfway values to the even neighbour in the default mode
  double rounded = std::nearbyint(value);
  // The range is tested after rounding: 32767.4 passes, 32767.5 becomes 32768 and raises 6. The
  // negated form also catches NaN, which fails both comparisons.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw RunError(kOverflow);
  return static_cast<int>(rounded);
}

}  // namespace kelpod
