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

// The short form, before the brackets: "EIRP (equivalent ...)" is also
// called "EIRP".
std::string_view ShortForm(std::string_view term) { return term.substr(0, term.find(" (")); }

// The singulars that `normal`'s last word may stand for: "STATIONS" for
// "STATION", "PHONES" for "PHONE", "FREQUENCIES" for "FREQUENCY".
void AddSingulars(const std::string& normal, std::vector<std::string>& forms) {
  std::size_t space = normal.rfind(' ');
  std::string_view last = std::string_view(normal).substr(space == std::string::npos ? 0 : space + 1);
  if (last.size() >= 3 && last.ends_with('S') && !last.ends_with("SS")) {
    forms.push_back(normal.substr(0, normal.size() - 1));
  }
  if (last.size() >= 4 && last.ends_with("ES")) forms.push_back(normal.substr(0, normal.size() - 2));
  if (last.size() >= 5 && last.ends_with("IES")) {
    forms.push_back(normal.substr(0, normal.size() - 3) + "Y");
  }
}

// Whether the last word of `text` is in capitals ("RACES", "Line A"): a
// short form, whose last S is no plural.
bool EndsInCapitals(std::string_view text) {
  std::string_view last = text.substr(text.rfind(' ') == std::string_view::npos ? 0 : text.rfind(' ') + 1);
  return std::none_of(last.begin(), last.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The names of a term, normalised: the whole term, its short form and its
// long form (the first bracket's words), and the singular of a plural term
// ("Amateur radio services").
std::vector<std::string> Forms(std::string_view term) {
  std::vector<std::string> forms = {Normal(term), Normal(ShortForm(term))};
  std::size_t open = term.find(" (");
  std::size_t close = open == std::string_view::npos ? open : term.find(')', open);
  if (close != std::string_view::npos) forms.push_back(Normal(term.substr(open + 2, close - open - 2)));
  if (!EndsInCapitals(ShortForm(term))) AddSingulars(Normal(ShortForm(term)), forms);
  std::erase(forms, std::string());
  return forms;
}

// The request normalised, and the singulars it may stand for.
std::vector<std::string> RequestForms(std::string_view request) {
  std::string normal = Normal(request);
  std::vector<std::string> forms = {normal};
  AddSingulars(normal, forms);
  return forms;
}

// How many letters a request has, spaces left out.
std::size_t Letters(std::string_view normal) {
  return normal.size() - static_cast<std::size_t>(std::count(normal.begin(), normal.end(), ' '));
}

// The most slips by which a request of `letters` letters may still mean
// another term.
std::size_t MostSlips(std::size_t letters) {
  if (letters <= 3) return 0;
  if (letters <= 7) return 1;
  if (letters <= 11) return 2;
  return 3;
}

// The fewest letters changed, left out, added or swapped with their
// neighbour that turn `a` into `b` (the restricted Damerau-Levenshtein
// distance).
std::size_t Slips(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * width);
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

// Whether `words` stand in `text` as whole words.
bool HoldsWords(std::string_view text, std::string_view words) {
  if (words.empty()) return false;
  for (std::size_t at = text.find(words); at != std::string_view::npos;
       at = text.find(words, at + 1)) {
    bool starts = at == 0 || text[at - 1] == ' ';
    bool ends = at + words.size() == text.size() || text[at + words.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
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
  std::vector<std::string> wanted = RequestForms(term);
  std::vector<Definition> matches;
  for (const Definition& definition : definitions) {
    std::vector<std::string> forms = Forms(definition.term);
    bool named = std::any_of(wanted.begin(), wanted.end(), [&forms](const std::string& form) {
      return std::find(forms.begin(), forms.end(), form) != forms.end();
    });
    if (named) matches.push_back(definition);
  }
  return matches;
}

NearAnswer NearMatches(const std::vector<Definition>& definitions, std::string_view term) {
  std::vector<std::string> wanted = RequestForms(term);
  const std::size_t letters = Letters(wanted[0]);
  const std::size_t most = MostSlips(letters);
  struct Candidate {
    std::size_t slips;
    bool holds;  // the term holds the request's words, or they hold it
    const Definition* definition;
  };
  std::vector<Candidate> candidates;
  for (const Definition& definition : definitions) {
    std::size_t slips = std::string::npos;
    bool holds = false;
    for (const std::string& form : Forms(definition.term)) {
      for (const std::string& request : wanted) {
        slips = std::min(slips, Slips(request, form));
        holds = holds || HoldsWords(form, request) ||
                (Letters(form) >= 3 && HoldsWords(request, form));
      }
    }
    if (slips <= std::max<std::size_t>(most, 1) || holds) {
      candidates.push_back({slips, holds, &definition});
    }
  }
  // those that hold the words in text order, then the others by their slips
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.holds != b.holds) return a.holds;
    return !a.holds && a.slips < b.slips;
  });
  NearAnswer answer;
  if (letters > 3) {
    // the one term fewest slips away, when it is within the slips allowed;
    // or else the one term that holds the words (or that they hold)
    auto fewest = std::min_element(candidates.begin(), candidates.end(),
                                   [](const Candidate& a, const Candidate& b) { return a.slips < b.slips; });
    if (fewest != candidates.end() && fewest->slips <= most &&
        std::count_if(candidates.begin(), candidates.end(),
                      [&fewest](const Candidate& c) { return c.slips == fewest->slips; }) == 1) {
      answer.nearest = *fewest->definition;
      return answer;
    }
    bool close = fewest != candidates.end() && fewest->slips <= most;
    std::size_t holding = static_cast<std::size_t>(
        std::count_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.holds; }));
    if (!close && holding == 1) {
      answer.nearest = *std::find_if(candidates.begin(), candidates.end(),
                                     [](const Candidate& c) { return c.holds; })->definition;
      return answer;
    }
  }
  for (const Candidate& candidate : candidates) answer.near.push_back(*candidate.definition);
  return answer;
}

std::string NearestLine(std::string_view term, const Definition& nearest) {
  std::string head = "No term " + UpperCase(term) + ";";
  std::string rest = "the nearest defined term is " + std::string(ShortForm(nearest.term)) + ":";
  if (head.size() + 1 + rest.size() <= kWidestLine) return head + " " + rest + "\r\n";
  return head + "\r\n" + rest + "\r\n";
}

std::string NoTermLines(std::string_view term, const std::vector<Definition>& near) {
  std::string head = "No term " + UpperCase(term) + " in 97.3";
  if (near.empty()) return head + "\r\n";
  std::string lines = head + "; terms near it:";
  if (lines.size() > kWidestLine) lines = head + ";\r\nterms near it:";
  lines += "\r\n";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < near.size() && i < kMostCloseMatches; ++i) {
    names.push_back(near[i].term + (i + 1 < near.size() ? "," : ""));
  }
  if (near.size() > kMostCloseMatches) {
    names.push_back("and " + std::to_string(near.size() - kMostCloseMatches) + " more");
  }
  // the names in lines no wider than kWidestLine, a name never broken
  std::string line;
  for (const std::string& name : names) {
    if (!line.empty() && line.size() + 1 + name.size() > kWidestLine) {
      lines += line + "\r\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + name;
  }
  return lines + line + "\r\n";
}

}  // namespace kelpod::requests
