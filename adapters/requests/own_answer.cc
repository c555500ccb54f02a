#include "own_answer.h"

#include "definitions.h"
#include "own_request.h"
#include "paragraphs.h"
#include "search.h"

namespace kelpod::requests {

namespace {

std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

// "97.119" out of the heading "97.119 Station identification."
std::string_view SectionLabel(std::string_view heading) {
  heading.remove_prefix(std::min(heading.size(), heading.find_first_not_of(' ')));
  return heading.substr(0, heading.find(' '));
}

// kelpod's reply for `section` into `reply`, and its parts, which point
// into it; nothing when it is not a section's reply (then `reply` is to be
// sent as it is). A section reply that cannot be cut as it was written (its
// trailer changed since, or cannot be read) leaves `reply` empty: a part of
// it is never sent as if it were the paragraph.
std::optional<SectionReply> RunSection(const std::string& section, RegulationText& text,
                                       const KelpodRun& kelpod, std::string& reply) {
  reply = kelpod(section).value_or("");
  if (!IsEntryReply(reply)) return std::nullopt;
  std::optional<std::vector<std::string>> trailer = text.TrailerLines();
  std::optional<SectionReply> cut;
  if (trailer) cut = CutSectionReply(reply, *trailer);
  if (!cut) reply.clear();
  return cut;
}

// The notice, the heading, then each of `paragraphs` after an empty line,
// then the tail: kelpod's reply with everything else left out.
std::string Framed(const SectionReply& cut, const std::vector<Paragraph>& paragraphs) {
  std::vector<std::string_view> lines = cut.notice;
  lines.push_back(cut.text[0]);
  for (const Paragraph& paragraph : paragraphs) {
    lines.emplace_back();
    lines.insert(lines.end(), cut.text.begin() + static_cast<std::ptrdiff_t>(paragraph.first),
                 cut.text.begin() + static_cast<std::ptrdiff_t>(paragraph.end));
  }
  lines.insert(lines.end(), cut.tail.begin(), cut.tail.end());
  return JoinLines(lines);
}

std::string AnswerParagraph(const ParagraphRequest& request, RegulationText& text,
                            const KelpodRun& kelpod) {
  std::string reply;
  std::optional<SectionReply> section = RunSection(request.section, text, kelpod, reply);
  if (!section) return reply;  // not found, or no text: kelpod says so
  const SectionReply& cut = *section;
  std::vector<Paragraph> paragraphs = FindParagraphs(cut.text);
  std::string_view label = SectionLabel(cut.text[0]);
  if (std::optional<std::size_t> at = FindPath(paragraphs, request.markers)) {
    return Framed(cut, {paragraphs[*at]});
  }
  std::string missing;
  for (const std::string& line : MissingParagraphLines(label, paragraphs, request.markers)) {
    missing += Line(line);
  }
  return missing;
}

std::string AnswerDefinition(const DefinitionRequest& request, RegulationText& text,
                             const KelpodRun& kelpod) {
  std::string reply;
  std::optional<SectionReply> section = RunSection("97.3", text, kelpod, reply);
  if (!section) return reply;
  const SectionReply& cut = *section;
  std::vector<Paragraph> paragraphs = FindParagraphs(cut.text);
  std::vector<Definition> definitions = FindDefinitions(cut.text, paragraphs);
  std::vector<Definition> chosen_terms = ExactMatches(definitions, request.term);
  std::string named;  // the line that names the term answered, when it was not asked as such
  if (chosen_terms.empty()) {
    NearAnswer near = NearMatches(definitions, request.term);
    if (!near.nearest) return NoTermLines(request.term, near.near);
    named = NearestLine(request.term, *near.nearest);
    chosen_terms = {*near.nearest};
  }
  std::vector<Paragraph> chosen;
  for (const Definition& definition : chosen_terms) chosen.push_back(paragraphs[definition.paragraph]);
  return named + Framed(cut, chosen);
}

std::string AnswerSearch(const SearchRequest& request, RegulationText& text) {
  std::string why;
  auto read = [&text, &why](SearchScan& scan) {
    return text.ForEachLine(
        {kSectionStart, kAppendixHeading}, [&scan](std::string_view lines) { scan.Lines(lines); },
        [&scan](std::string_view line) { scan.Line(line); }, why);
  };
  SearchScan scan(request.words);
  if (!scan.Asks()) return SearchReply(request.words, {});
  if (!read(scan)) return Line(why);
  if (scan.End()) return SearchReply(request.words, scan.Result());
  // more entries hold the words than are kept: once more, knowing the figures
  SearchScan again(request.words, scan.Figures());
  if (!read(again)) return Line(why);
  again.End();
  return SearchReply(request.words, again.Result());
}

std::string PageLine(int lines) {
  if (lines == 0) return Line("Paging off");
  return Line("Pages of " + std::to_string(lines) + " lines: Enter goes on, Q stops");
}

// Whether the extension that answers `request` is on.
bool IsOn(const Extensions& extensions, const OwnRequest& request, const std::vector<std::string>& words) {
  if (std::holds_alternative<ParagraphRequest>(request)) return extensions.paragraphs;
  if (std::holds_alternative<SearchRequest>(request)) return extensions.search;
  if (std::holds_alternative<DefinitionRequest>(request)) return extensions.definitions;
  if (std::holds_alternative<PageRequest>(request)) return extensions.paging;
  if (std::holds_alternative<BadRequest>(request)) {
    // a faulty request of an extension that is off is kelpod's to answer
    char first = words[0][0];
    if (first == 'F' || first == 'f') return extensions.search;
    if (first == 'D' || first == 'd') return extensions.definitions;
    if (first == 'P' || first == 'p') return extensions.paging;
    return extensions.paragraphs;
  }
  return false;
}

}  // namespace

bool SwitchOff(std::string_view names, Extensions& extensions) {
  while (!names.empty()) {
    std::size_t comma = names.find(',');
    std::string_view name = names.substr(0, comma);
    if (name == "paragraphs") {
      extensions.paragraphs = false;
    } else if (name == "search") {
      extensions.search = false;
    } else if (name == "definitions") {
      extensions.definitions = false;
    } else if (name == "paging") {
      extensions.paging = false;
    } else {
      return false;
    }
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return true;
}

std::optional<OwnAnswer> AnswerOwnRequest(const Extensions& extensions,
                                          const std::vector<std::string>& words,
                                          RegulationText& text, const KelpodRun& kelpod) {
  OwnRequest request = ParseOwnRequest(words);
  if (!IsOn(extensions, request, words)) return std::nullopt;
  OwnAnswer answer;
  if (const auto* paragraph = std::get_if<ParagraphRequest>(&request)) {
    answer.reply = AnswerParagraph(*paragraph, text, kelpod);
  } else if (const auto* search = std::get_if<SearchRequest>(&request)) {
    answer.reply = AnswerSearch(*search, text);
  } else if (const auto* definition = std::get_if<DefinitionRequest>(&request)) {
    answer.reply = AnswerDefinition(*definition, text, kelpod);
  } else if (const auto* page = std::get_if<PageRequest>(&request)) {
    answer.page = page->lines;
    answer.reply = PageLine(page->lines);
  } else {
    answer.reply = Line(std::get<BadRequest>(request).line);
  }
  return answer;
}

}  // namespace kelpod::requests
