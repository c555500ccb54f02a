#include "paragraphs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "own_request.h"
#include "wrap.h"
#include "base/texts.h"
#include "lookup/headings.h"

namespace kelpod::requests {

namespace {

// One way to read a marker: at a level, as the value-th of that level's
// sequence ((c) is the third letter, (iv) the fourth roman number).
struct Reading {
  int level = 0;
  int value = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// (a) to (z), then (aa) to (zz) and (aaa) to (zzz), as the Code goes on
// after z; 0 when `text` is none of these.
int LetterValue(std::string_view text, char first, char last) {
  if (text.empty() || text.size() > 3 || text[0] < first || text[0] > last) return 0;
  for (char c : text) {
    if (c != text[0]) return 0;
  }
  return static_cast<int>(text.size() - 1) * 26 + (text[0] - first) + 1;
}

// 1 to 999 without a leading zero; 0 otherwise.
int NumberValue(std::string_view text) {
  if (text.empty() || text.size() > 3 || text[0] == '0') return 0;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The lower-case roman number of `value` (1 to 399).
std::string Roman(int value) {
  static constexpr std::array<std::pair<int, const char*>, 9> kParts = {
      {{100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"},
       {4, "iv"}, {1, "i"}}};
  std::string roman;
  for (const auto& [part, digits] : kParts) {
    while (value >= part) {
      roman += digits;
      value -= part;
    }
  }
  return roman;
}

// The value of a roman number written as the Code writes it, 1 to 399; 0
// for anything else ("iiii", "vx", "c" alone is the letter only).
int RomanValue(std::string_view text) {
  if (text.empty() || text.find_first_not_of("ivxlc") != std::string_view::npos) return 0;
  for (int value = 1; value < 400; ++value) {
    if (Roman(value) == text) return value < 50 ? value : 0;  // (l) and (c) are letters
  }
  return 0;
}

// Every level `text` may stand at, with its value there.
std::vector<Reading> Readings(std::string_view text) {
  std::vector<Reading> readings;
  if (int value = LetterValue(text, 'a', 'z')) readings.push_back({1, value});
  if (int value = NumberValue(text)) readings.insert(readings.end(), {{2, value}, {5, value}});
  if (int value = RomanValue(text)) readings.insert(readings.end(), {{3, value}, {6, value}});
  if (int value = LetterValue(text, 'A', 'Z')) readings.push_back({4, value});
  return readings;
}

bool IsEmpty(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// The markers that open `line`: "(b)(1) By a CW..." holds b and 1. They
// stand in its first column and a space or the line's end follows them, so
// "(c)(2) of this section" has its markers, "(f)(3)." and "(ISM)" none.
std::vector<std::string_view> LeadingMarkers(std::string_view line) {
  std::vector<std::string_view> markers;
  std::size_t at = 0;
  while (at < line.size() && line[at] == '(') {
    std::size_t close = line.find(')', at);
    if (close == std::string_view::npos || close - at - 1 > kLongestMarker) break;
    std::string_view text = line.substr(at + 1, close - at - 1);
    if (Readings(text).empty()) break;
    markers.push_back(text);
    at = close + 1;
  }
  if (at < line.size() && line[at] != ' ') return {};
  return markers;
}

// Whether `line` ends a sentence: a full stop, a colon or a semicolon last,
// closing brackets and quotes aside.
bool EndsSentence(std::string_view line) {
  std::size_t end = line.find_last_not_of(" )\"'");
  return end != std::string_view::npos &&
         (line[end] == '.' || line[end] == ':' || line[end] == ';');
}

// Whether the words after the markers that open `line` begin a sentence:
// a capital, a quote or "[Reserved]" ("(202) 741-5769" is a telephone
// number, "(ii) emission J2D" an item inside a sentence).
bool BeginsSentence(std::string_view line, std::size_t markers) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < markers; ++k) at = line.find(')', at) + 1;
  at = line.find_first_not_of(' ', at);
  if (at == std::string_view::npos) return false;
  char c = line[at];
  return (c >= 'A' && c <= 'Z') || c == '"' || c == '[';
}

// A table's rule: dashes under its column heads.
bool IsRule(std::string_view line) {
  return line.find("--") != std::string_view::npos &&
         line.find_first_not_of("- ") == std::string_view::npos;
}

// Whether `line`, after an empty line, ends the section's paragraphs: a
// source note, a subpart heading, a note to the section.
bool EndsParagraphs(std::string_view line) {
  auto starts = [line](std::string_view with) { return line.substr(0, with.size()) == with; };
  return (starts("[") && line.find(" FR ") != std::string_view::npos) || starts("SUBPART ") ||
         starts("Subpart ") || starts("Note to ") || starts("Notes to ") ||
         starts("NOTE TO ") || starts("Editorial Note") || starts("Effective Date Note");
}

// A marker at a paragraph's start.
struct Start {
  std::string_view text;
  std::size_t line;
  bool after_sentence;  // its line follows one that ends a sentence
};

// The search for the levels. A state is the chain of sequences open after
// a marker: at each level from the top, the value reached and whether the
// sequence has more than one member yet.
struct Open {
  int level = 0;
  int value = 0;
  bool several = false;
  bool operator<(const Open& other) const {
    return std::tie(level, value, several) < std::tie(other.level, other.value, other.several);
  }
};
// The open sequences from the top down, each deeper than the one before:
// six at most, kept in place.
class Chain {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Open& operator[](std::size_t k) const { return opens_[k]; }
  const Open& back() const { return opens_[size_ - 1]; }
  Open& back() { return opens_[size_ - 1]; }
  void push_back(Open open) { opens_[size_++] = open; }
  // the first `n` of them
  Chain Prefix(std::size_t n) const {
    Chain prefix = *this;
    prefix.size_ = n;
    return prefix;
  }
  bool operator<(const Chain& other) const {
    auto end = [](const Chain& chain) {
      return chain.opens_.begin() + static_cast<std::ptrdiff_t>(chain.size_);
    };
    return std::lexicographical_compare(opens_.begin(), end(*this), other.opens_.begin(),
                                        end(other));
  }

 private:
  std::array<Open, kDeepestLevel> opens_{};
  std::size_t size_ = 0;
};

// The surprises and what each costs. A list of one is the smallest: the
// Code advises against it, yet it occurs.
constexpr int kListOfOne = 1;
constexpr int kSkippedMarker = 4;  // and one more for each marker skipped
constexpr int kSkippedLevel = 4;   // for each level skipped
constexpr int kFreshStart = 10;    // a marker that fits no open sequence
// The states kept after each marker, the cheapest first: enough for every
// real section, and a bound on the work for any text.
constexpr std::size_t kStatesKept = 32;

// What the open sequences from `from` on cost as they close.
int Closing(const Chain& chain, std::size_t from) {
  int cost = 0;
  for (std::size_t k = from; k < chain.size(); ++k) cost += chain[k].several ? 0 : kListOfOne;
  return cost;
}

struct Step {
  Chain chain;
  int cost = 0;
};

// The ways `reading` may follow `chain`, each with the chain after it and
// what it adds to the cost, into `steps`.
void Steps(const Chain& chain, Reading reading, std::vector<Step>& steps) {
  steps.clear();
  auto skipped = [](int missing) { return missing == 0 ? 0 : kSkippedMarker + missing; };
  // going on with an open sequence, from the innermost out
  for (std::size_t k = chain.size(); k-- > 0;) {
    if (chain[k].level != reading.level) continue;
    if (reading.value > chain[k].value) {
      Step step{chain.Prefix(k + 1),
                Closing(chain, k + 1) + skipped(reading.value - chain[k].value - 1)};
      step.chain.back() = {reading.level, reading.value, true};
      steps.push_back(step);
    }
  }
  // a new level below the last
  int last = chain.empty() ? 0 : chain.back().level;
  if (reading.level > last) {
    Step step{chain, skipped(reading.value - 1)};
    if (last > 0) step.cost += (reading.level - last - 1) * kSkippedLevel;
    step.chain.push_back({reading.level, reading.value, false});
    steps.push_back(step);
  }
  // a fresh start at this level, when nothing else fits
  if (steps.empty()) {
    std::size_t keep = 0;
    while (keep < chain.size() && chain[keep].level < reading.level) ++keep;
    Step step{chain.Prefix(keep), kFreshStart + Closing(chain, keep)};
    step.chain.push_back({reading.level, reading.value, false});
    steps.push_back(step);
  }
}

// The level of each of `starts`, by the reading of the whole sequence that
// costs least; of readings that cost the same, the first found, which
// prefers going on with the innermost sequence and the upper of two levels.
std::vector<int> Levels(const std::vector<Start>& starts) {
  struct State {
    Chain chain;
    int cost = 0;
  };
  // how each state kept after a marker came about: the state before it
  // and the level it gave the marker; two bytes a state, so that a long
  // text costs little more than its markers
  struct Back {
    std::uint8_t from = 0;
    std::uint8_t level = 0;
  };
  static_assert(kStatesKept <= 256 && kDeepestLevel < 256);
  std::vector<State> states(1);
  std::vector<Step> steps;
  std::vector<Back> backs;          // the states of every marker, one after another
  std::vector<std::size_t> layers;  // where each marker's states begin there
  layers.reserve(starts.size());
  for (const Start& start : starts) {
    std::vector<Reading> readings = Readings(start.text);
    std::vector<std::pair<State, Back>> after;
    std::map<Chain, std::size_t> seen;
    for (std::size_t from = 0; from < states.size(); ++from) {
      for (const Reading& reading : readings) {
        Steps(states[from].chain, reading, steps);
        for (Step& step : steps) {
          int cost = states[from].cost + step.cost;
          Back back{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(reading.level)};
          auto [it, fresh] = seen.emplace(step.chain, after.size());
          if (fresh) {
            after.push_back({{std::move(step.chain), cost}, back});
          } else if (cost < after[it->second].first.cost) {
            after[it->second] = {{std::move(step.chain), cost}, back};
          }
        }
      }
    }
    std::stable_sort(after.begin(), after.end(),
                     [](const auto& a, const auto& b) { return a.first.cost < b.first.cost; });
    if (after.size() > kStatesKept) after.resize(kStatesKept);
    states.clear();
    layers.push_back(backs.size());
    for (auto& [state, back] : after) {
      states.push_back(std::move(state));
      backs.push_back(back);
    }
  }
  // the cheapest at the end, the sequences still open closed
  std::size_t best = 0;
  int best_cost = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    int cost = states[k].cost + Closing(states[k].chain, 0);
    if (k == 0 || cost < best_cost) {
      best = k;
      best_cost = cost;
    }
  }
  std::vector<int> levels(starts.size());
  for (std::size_t k = starts.size(); k > 0; --k) {
    const Back& back = backs[layers[k - 1] + best];
    levels[k - 1] = back.level;
    best = back.from;
  }
  return levels;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string MarkerPath(const std::vector<std::string>& markers) {
  std::string path;
  for (const std::string& marker : markers) path += '(' + marker + ')';
  return path;
}

}  // namespace

std::vector<Paragraph> FindParagraphs(const std::vector<std::string_view>& lines) {
  std::vector<Start> starts;
  std::size_t stop = lines.size();  // the first line that no paragraph reaches
  bool table = false;               // below a table's rule, in the same block
  std::size_t after_breaks = 0;     // paragraph lines after an empty line
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (IsEmpty(line)) {
      table = false;
      continue;
    }
    bool after_break = i == 1 || IsEmpty(lines[i - 1]);
    if (after_break && EndsParagraphs(line)) {
      stop = i;
      break;
    }
    if (IsRule(line)) {
      table = true;
      continue;
    }
    std::vector<std::string_view> markers = LeadingMarkers(line);
    if (markers.empty()) continue;
    bool after_sentence = !after_break && !table && EndsSentence(lines[i - 1]) &&
                          BeginsSentence(line, markers.size());
    if (after_break && !table) ++after_breaks;
    if (after_break || table || after_sentence) {
      for (std::string_view marker : markers) starts.push_back({marker, i, after_sentence});
    }
  }
  // A section that sets its paragraphs apart by empty lines opens them
  // there only: inside such a block a sentence's end before a marker is
  // where the line happened to be broken ("(k) Fee waivers. (1) ...").
  if (after_breaks > 1) {
    std::erase_if(starts, [](const Start& start) { return start.after_sentence; });
  }

  std::vector<int> levels = Levels(starts);
  std::vector<Paragraph> paragraphs;
  std::vector<std::size_t> open;  // the paragraphs that hold the next
  for (std::size_t k = 0; k < starts.size(); ++k) {
    while (!open.empty() && paragraphs[open.back()].level >= levels[k]) open.pop_back();
    Paragraph paragraph;
    paragraph.marker = std::string(starts[k].text);
    paragraph.level = levels[k];
    paragraph.first = starts[k].line;
    if (!open.empty()) paragraph.parent = open.back();
    open.push_back(paragraphs.size());
    paragraphs.push_back(paragraph);
  }
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    std::size_t end = stop;
    for (std::size_t next = k + 1; next < paragraphs.size(); ++next) {
      if (paragraphs[next].level <= paragraphs[k].level) {
        end = paragraphs[next].first;
        break;
      }
    }
    while (end > paragraphs[k].first + 1 && IsEmpty(lines[end - 1])) --end;
    paragraphs[k].end = end;
  }
  return paragraphs;
}

std::string PathOf(const std::vector<Paragraph>& paragraphs, std::size_t at) {
  std::vector<std::string> markers;
  for (std::optional<std::size_t> up = at; up; up = paragraphs[*up].parent) {
    markers.push_back(paragraphs[*up].marker);
  }
  std::reverse(markers.begin(), markers.end());
  return MarkerPath(markers);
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

std::vector<std::string> MissingParagraphLines(std::string_view section,
                                               const std::vector<Paragraph>& paragraphs,
                                               const std::vector<std::string>& markers) {
  std::string line = "Sorry, " + std::string(section) + " has no paragraph " + MarkerPath(markers);
  // down the path as far as it goes
  std::optional<std::size_t> at;
  std::size_t depth = 0;
  for (; depth < markers.size(); ++depth) {
    auto through = markers.begin() + static_cast<std::ptrdiff_t>(depth) + 1;
    std::optional<std::size_t> next = FindPath(paragraphs, {markers.begin(), through});
    if (!next) break;
    at = next;
  }
  if (depth == markers.size()) return WrapAtSpaces(line);  // the path is there after all
  std::vector<std::size_t> under;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    if (paragraphs[k].parent == at) under.push_back(k);
  }
  if (under.empty()) {
    line += "; ";
    line += at ? PathOf(paragraphs, *at) + " is not divided further"
               : std::string(section) + " is not divided into paragraphs";
    return WrapAtSpaces(line);
  }
  // the paragraphs on either side of where the one asked for would stand;
  // one of the same place in its list when the kind of marker differs
  int level = paragraphs[under.front()].level;
  std::vector<Reading> readings = Readings(markers[depth]);
  int wanted = 0;
  for (const Reading& reading : readings) {
    if (wanted == 0 || reading.level == level) wanted = reading.value;
  }
  auto value = [&](std::size_t k) {
    for (const Reading& reading : Readings(paragraphs[k].marker)) {
      if (reading.level == level) return reading.value;
    }
    return 0;
  };
  std::optional<std::size_t> below, same, above;
  for (std::size_t k : under) {
    int here = value(k);
    if (here < wanted) below = k;
    if (here == wanted && !same) same = k;
    if (here > wanted && !above) above = k;
  }
  std::vector<std::size_t> nearest;
  if (same) {
    nearest = {*same};
  } else {
    if (below) nearest.push_back(*below);
    if (above) nearest.push_back(*above);
  }
  line += "; nearest:";
  for (std::size_t k : nearest) {
    line += ' ';
    line += PathOf(paragraphs, k);
  }
  return WrapAtSpaces(line);
}


std::optional<SectionReply> CutSectionReply(std::string_view reply, const std::vector<Text>& trailer) {
  std::optional<SectionReply> cut = CutEntryReply(reply, trailer);
  if (!cut || cut->text.empty() || !IsSectionStart(TrimmedLine(cut->text[0]))) return std::nullopt;
  return cut;
}

}  // namespace kelpod::requests
