#include "paragraphs.h"

#include <array>

#include "own_request.h"
#include "base/texts.h"
#include "lookup/headings.h"

namespace kelpod::requests {

namespace {

enum class Kind { kLetter, kNumber, kRoman, kCapital, kLetterOrRoman };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsRomanDigit(char c) {
  return c == 'i' || c == 'v' || c == 'x' || c == 'l' || c == 'c' || c == 'd' || c == 'm';
}

// The value of a lower-case roman number, 0 when it is none.
int RomanValue(std::string_view text) {
  auto digit = [](char c) {
    switch (c) {
      case 'i': return 1;
      case 'v': return 5;
      case 'x': return 10;
      case 'l': return 50;
      case 'c': return 100;
      case 'd': return 500;
      case 'm': return 1000;
      default: return 0;
    }
  };
  int value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int here = digit(text[i]);
    if (here == 0) return 0;
    int next = i + 1 < text.size() ? digit(text[i + 1]) : 0;
    value += here < next ? -here : here;
  }
  return value;
}

// The kind of a marker's text, or nothing when it is no marker.
std::optional<Kind> MarkerKind(std::string_view text) {
  if (text.empty() || text.size() > kLongestMarker) return std::nullopt;
  bool digits = true, lower = true, upper = true, roman = true;
  for (char c : text) {
    digits = digits && IsDigit(c);
    lower = lower && IsLower(c);
    upper = upper && IsUpper(c);
    roman = roman && IsRomanDigit(c);
  }
  if (digits) return Kind::kNumber;
  if (upper) return Kind::kCapital;
  if (!lower) return std::nullopt;
  if (text == "i" || text == "v" || text == "x") return Kind::kLetterOrRoman;
  if (text.size() > 1 && roman && RomanValue(text) > 0) return Kind::kRoman;
  return Kind::kLetter;
}

// The markers at the start of a line: "(b)(1) By a CW..." holds b and 1.
std::vector<std::string_view> LeadingMarkers(std::string_view line) {
  std::vector<std::string_view> markers;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string_view::npos && at < line.size() && line[at] == '(') {
    std::size_t close = line.find(')', at);
    if (close == std::string_view::npos) break;
    std::string_view text = line.substr(at + 1, close - at - 1);
    if (!MarkerKind(text)) break;
    markers.push_back(text);
    at = close + 1;
  }
  return markers;
}

// Whether `text` is the letter after `before` ("i" after "h").
bool FollowsLetter(std::string_view before, std::string_view text) {
  return before.size() == 1 && text.size() == 1 && text[0] == before[0] + 1;
}

// Whether `text` is the roman number after `before`, or (i) when there is
// none before.
bool FollowsRoman(std::string_view before, std::string_view text) {
  if (before.empty()) return text == "i";
  int was = RomanValue(before);
  return was > 0 && RomanValue(text) == was + 1;
}

bool IsEmpty(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// Whether a paragraph may start on the line after `line`: after an empty
// line, or one that ends a sentence or a list item. A line wrapped in the
// middle of a sentence ("...under paragraph" / "(b) of this section") does
// not.
bool EndsParagraph(std::string_view line) {
  std::size_t end = line.find_last_not_of(' ');
  if (end == std::string_view::npos) return true;
  line = line.substr(0, end + 1);
  char last = line.back();
  return last == '.' || last == ':' || last == ';' || line.ends_with(" and") ||
         line.ends_with(" or");
}


bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<Paragraph> FindParagraphs(const std::vector<std::string_view>& lines) {
  // every marker at a paragraph's start, in text order, with its line
  struct Found {
    std::string_view text;
    std::size_t line;
  };
  std::vector<Found> found;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (i > 1 && !EndsParagraph(lines[i - 1])) continue;
    for (std::string_view marker : LeadingMarkers(lines[i])) found.push_back({marker, i});
  }

  std::vector<Paragraph> paragraphs;
  std::array<std::string_view, 5> last{};  // the last marker of each level
  std::vector<std::size_t> open;           // the paragraphs that hold the next
  for (std::size_t k = 0; k < found.size(); ++k) {
    std::string_view text = found[k].text;
    int level = 0;
    switch (*MarkerKind(text)) {
      case Kind::kLetter: level = 1; break;
      case Kind::kNumber: level = 2; break;
      case Kind::kRoman: level = 3; break;
      case Kind::kCapital: level = 4; break;
      case Kind::kLetterOrRoman: {
        bool letter = FollowsLetter(last[1], text);
        bool roman = (!last[1].empty() || !last[2].empty()) && FollowsRoman(last[3], text);
        if (letter && roman) {
          // both fit: the marker that follows tells. A roman list that
          // starts here must go on with (ii); one that goes on from (iv) is
          // the roman (v) unless (w) follows.
          std::string_view next = k + 1 < found.size() ? found[k + 1].text : std::string_view();
          roman = text == "i" ? FollowsRoman(text, next) : !FollowsLetter(text, next);
          letter = !roman;
        } else if (!letter && !roman) {
          roman = text == "i" ? !last[2].empty() : !last[3].empty();
        }
        level = roman ? 3 : 1;
        break;
      }
    }
    last[static_cast<std::size_t>(level)] = text;
    for (std::size_t deeper = static_cast<std::size_t>(level) + 1; deeper < last.size(); ++deeper) {
      last[deeper] = {};
    }
    while (!open.empty() && paragraphs[open.back()].level >= level) open.pop_back();
    Paragraph paragraph;
    paragraph.marker = std::string(text);
    paragraph.level = level;
    paragraph.first = found[k].line;
    if (!open.empty()) paragraph.parent = open.back();
    open.push_back(paragraphs.size());
    paragraphs.push_back(paragraph);
  }

  // a source note ("[54 FR 25857, June 20, 1989]") after an empty line
  // belongs to the section, not to its last paragraph
  std::vector<std::size_t> notes;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::size_t start = lines[i].find_first_not_of(' ');
    if (IsEmpty(lines[i - 1]) && start != std::string_view::npos && lines[i][start] == '[') {
      notes.push_back(i);
    }
  }
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    std::size_t end = lines.size();
    for (std::size_t note : notes) {
      if (note > paragraphs[k].first) {
        end = note;
        break;
      }
    }
    for (std::size_t next = k + 1; next < paragraphs.size() && paragraphs[next].first < end; ++next) {
      if (paragraphs[next].level <= paragraphs[k].level &&
          paragraphs[next].first > paragraphs[k].first) {
        end = paragraphs[next].first;
        break;
      }
    }
    while (end > paragraphs[k].first + 1 && IsEmpty(lines[end - 1])) --end;
    paragraphs[k].end = end;
  }
  return paragraphs;
}

std::optional<std::size_t> FindPath(const std::vector<Paragraph>& paragraphs,
                                    const std::vector<std::string>& markers) {
  std::optional<std::size_t> at;
  for (const std::string& marker : markers) {
    std::optional<std::size_t> exact, loose;
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
      if (paragraphs[k].parent != at) continue;
      if (!exact && paragraphs[k].marker == marker) exact = k;
      if (!loose && SameWithoutCase(paragraphs[k].marker, marker)) loose = k;
    }
    if (!exact && !loose) return std::nullopt;
    at = exact ? exact : loose;
  }
  return at;
}

std::string TopMarkers(const std::vector<Paragraph>& paragraphs) {
  std::string list;
  for (const Paragraph& paragraph : paragraphs) {
    if (paragraph.parent) continue;
    if (!list.empty()) list += ' ';
    list += '(' + paragraph.marker + ')';
  }
  return list;
}

std::optional<SectionReply> CutSectionReply(std::string_view reply, const std::vector<Text>& trailer) {
  std::optional<SectionReply> cut = CutEntryReply(reply, trailer);
  if (!cut || cut->text.empty() || !IsSectionStart(TrimmedLine(cut->text[0]))) return std::nullopt;
  return cut;
}

}  // namespace kelpod::requests
