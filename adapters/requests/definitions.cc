#include "definitions.h"

#include <algorithm>

#include "base/texts.h"

namespace kelpod::requests {

namespace {

// A term is short: a few words before the point.
constexpr std::size_t kLongestTermText = 60;
constexpr std::size_t kMostTermWords = 8;

// Upper case, hyphens and runs of spaces as one space.
std::string Normal(std::string_view text) {
  std::string normal;
  for (char c : text) {
    if (c == '-' || c == ' ') {
      if (!normal.empty() && normal.back() != ' ') normal += ' ';
      continue;
    }
    normal += AsciiUpper(c);
  }
  while (!normal.empty() && normal.back() == ' ') normal.pop_back();
  return normal;
}

// "EIRP (equivalent ...)" is also called "EIRP".
std::string ShortForm(std::string_view term) {
  std::size_t bracket = term.find(" (");
  return Normal(term.substr(0, bracket));
}

// The term at the start of a paragraph's first line, after its markers.
std::string TermOf(std::string_view line) {
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string_view::npos && at < line.size() && line[at] == '(') {
    std::size_t close = line.find(')', at);
    if (close == std::string_view::npos) return {};
    at = close + 1;
  }
  if (at == std::string_view::npos || at >= line.size() || line[at] != ' ') return {};
  std::string_view rest = line.substr(at + 1);
  std::size_t point = rest.find(". ");
  if (point == std::string_view::npos && !rest.empty() && rest.back() == '.') point = rest.size() - 1;
  if (point == std::string_view::npos || point == 0 || point > kLongestTermText) return {};
  std::string_view term = rest.substr(0, point);
  if (static_cast<std::size_t>(std::count(term.begin(), term.end(), ' ')) >= kMostTermWords) {
    return {};
  }
  return std::string(term);
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<Definition> FindDefinitions(const std::vector<std::string_view>& lines,
                                        const std::vector<Paragraph>& paragraphs) {
  std::vector<Definition> definitions;
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    std::string term = TermOf(lines[paragraphs[k].first]);
    if (!term.empty()) definitions.push_back({term, k});
  }
  return definitions;
}

std::vector<Definition> ExactMatches(const std::vector<Definition>& definitions,
                                     std::string_view term) {
  std::string wanted = Normal(term);
  std::vector<Definition> matches;
  for (const Definition& definition : definitions) {
    if (Normal(definition.term) == wanted || ShortForm(definition.term) == wanted) {
      matches.push_back(definition);
    }
  }
  return matches;
}

std::vector<Definition> CloseMatches(const std::vector<Definition>& definitions,
                                     std::string_view term) {
  std::string wanted = Normal(term);
  std::size_t slip = std::max<std::size_t>(1, wanted.size() / 4);
  std::vector<Definition> holding, slipped;
  for (const Definition& definition : definitions) {
    std::string normal = Normal(definition.term);
    std::string short_form = ShortForm(definition.term);
    bool holds = normal.find(wanted) != std::string::npos ||
                 (short_form.size() >= 3 && wanted.find(short_form) != std::string::npos);
    if (holds) {
      holding.push_back(definition);
    } else if (EditDistance(wanted, normal) <= slip || EditDistance(wanted, short_form) <= slip) {
      slipped.push_back(definition);
    }
  }
  holding.insert(holding.end(), slipped.begin(), slipped.end());
  return holding;
}

std::string NoDefinitionLine(std::string_view term, const std::vector<Definition>& close) {
  std::string line = "No definition of \"" + std::string(term) + "\" in 97.3";
  if (close.empty()) return line;
  line += "; close: ";
  for (std::size_t i = 0; i < close.size() && i < kMostCloseMatches; ++i) {
    if (i > 0) line += ", ";
    line += close[i].term;
  }
  if (close.size() > kMostCloseMatches) {
    line += " and " + std::to_string(close.size() - kMostCloseMatches) + " more";
  }
  return line;
}

}  // namespace kelpod::requests
