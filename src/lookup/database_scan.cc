#include "lookup/answer_lookup.h"
#include "lookup/headings.h"

namespace kelpod {

namespace {

void AppendLine(Text& reply_text, std::string_view line,
                std::string_view line_break) {
  AppendText(reply_text, line);
  AppendText(reply_text, line_break);
}

// While nothing is being gathered, only the headings that the mode looks
// for change anything: the lines that cannot be one are passed over where
// they lie in the read window.
void PassOverBodyText(RunState& run, const LookupWork& work) {
  switch (work.mode) {
    case LookupMode::kSectionList:
      run.files.PassOverLines(2, {kSectionListWord, kSubpartWord});
      return;
    case LookupMode::kAppendixList:
    case LookupMode::kAppendixRetrieval:
      run.files.PassOverLines(2, {kAppendixWord});
      return;
    case LookupMode::kSectionRetrieval:
      run.files.PassOverLines(2, {work.SearchKey});
      return;
  }
}

constexpr int kSearching = 0;
constexpr int kHeadingFound = 1;
constexpr int kGathering = 2;

}  // namespace

Text AppendixNumber(std::string_view line) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t start = 0;
  while (start < line.size() && !is_digit(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && is_digit(line[end])) ++end;
  return Text(line.substr(start, end - start));
}

bool ReadSectionList(RunState& run, LookupWork& work) {
  run.LastFileOpened = JoinText(run.DatabaseDirectory, "KELPOD.SEC");
  if (run.files.FindFile(run.LastFileOpened) != "KELPOD.SEC") return false;
  run.files.OpenFile(run.LastFileOpened, 2, FileMode::ForInput);
  work.ReplyText.reserve(kMaxTextLength);
  Text line;
  while (!run.files.AtEndOfFile(2)) {
    run.files.ReadLine(2, line);
    AppendLine(work.ReplyText, line, run.LineBreak);
  }
  return true;
}

void ScanRegulationText(RunState& run, LookupWork& work) {
  int MatchState = kSearching;
  run.LastFileOpened = JoinText(run.DatabaseDirectory, run.DatabaseFileName);
  if (run.files.FindFile(run.LastFileOpened) != run.DatabaseFileName) {
    work.ReplyText = JoinText(
        "Sorry, the Part 97 Database has not been supplied by the sysop",
        run.LineBreak);
    return;
  }
  run.files.OpenFile(run.LastFileOpened, 2, FileMode::ForInput);
  // Room for the longest text at once: the gathered text never moves, and
  // memory is only touched as far as it is written.
  work.ReplyText.reserve(kMaxTextLength);
  const Text& line_break = run.LineBreak;
  Text line;
  while (!run.files.AtEndOfFile(2)) {
    if (MatchState == kSearching) {
      PassOverBodyText(run, work);
      if (run.files.AtEndOfFile(2)) break;
    }
    run.files.ReadLine(2, line);
    std::string_view trimmed = TrimmedLine(line);
    switch (work.mode) {
      case LookupMode::kSectionList:
        if (IsSectionListLine(trimmed)) AppendLine(work.ReplyText, line, line_break);
        if (IsSubpartHeading(trimmed)) {
          AppendText(work.ReplyText, line_break);
          AppendLine(work.ReplyText, line, line_break);
        }
        continue;  // the whole file is read
      case LookupMode::kAppendixList:
        if (IsAppendixHeading(trimmed)) {
          AppendText(work.ReplyText, line_break);
          AppendLine(work.ReplyText, line, line_break);
        }
        continue;
      case LookupMode::kAppendixRetrieval:
        if (IsAppendixHeading(trimmed)) {
          if (AppendixNumber(line) == run.CommandArgument) MatchState = kHeadingFound;
          work.SearchKey = JoinText("Appendix ", run.CommandArgument);
        }
        break;
      case LookupMode::kSectionRetrieval:
        if (MatchState == kSearching && BeginsWithUpperCased(trimmed, work.SearchKey)) {
          MatchState = kHeadingFound;
        }
        break;
    }
    // The entry steps of both retrievals: a section start or an appendix
    // heading ends the entry being gathered.
    if (MatchState == kGathering && IsSectionStart(trimmed)) return;
    if (MatchState == kGathering && IsAppendixHeading(trimmed)) return;
    if (MatchState == kHeadingFound) {
      work.ReplyText.clear();
      AppendNotice(work.ReplyText, line_break);
    }
    if (MatchState == kHeadingFound || MatchState == kGathering) {
      AppendLine(work.ReplyText, line, line_break);
      MatchState = kGathering;
    }
  }
}

}  // namespace kelpod
