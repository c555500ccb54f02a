#include "lookup/answer_lookup.h"

namespace kelpod {

namespace {

// The line with its leading spaces (and only spaces) removed. The heading
// tests look at this; what is gathered is the line as read.
std::string_view Trimmed(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// Whether the first characters of `trimmed`, upper-cased, are `pattern`
// (upper case already). A shorter line never matches.
bool BeginsWith(std::string_view trimmed, std::string_view pattern) {
  if (trimmed.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = trimmed[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != pattern[i]) return false;
  }
  return true;
}

bool IsSectionListLine(std::string_view trimmed) {
  return trimmed.substr(0, 2) == "97";
}
bool IsSectionStart(std::string_view trimmed) {
  return trimmed.substr(0, 3) == "97.";
}
bool IsSubpartHeading(std::string_view trimmed) {
  return BeginsWith(trimmed, "SUBPART");
}
bool IsAppendixHeading(std::string_view trimmed) {
  return BeginsWith(trimmed, "APPENDIX");
}

void AppendLine(Text& reply_text, std::string_view line,
                std::string_view line_break) {
  AppendText(reply_text, line);
  AppendText(reply_text, line_break);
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
    run.files.ReadLine(2, line);
    std::string_view trimmed = Trimmed(line);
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
        if (MatchState == kSearching && BeginsWith(trimmed, work.SearchKey)) {
          MatchState = kHeadingFound;
        }
        break;
    }
    // The entry steps of both retrievals: a section start or an appendix
    // heading ends the entry being gathered.
    if (MatchState == kGathering && IsSectionStart(trimmed)) return;
    if (MatchState == kGathering && IsAppendixHeading(trimmed)) return;
    if (MatchState == kHeadingFound) {
      work.ReplyText =
          "The following information may have been updated recently, to be sure";
      AppendText(work.ReplyText, line_break);
      AppendText(work.ReplyText, "You may wish to check official FCC records");
      AppendText(work.ReplyText, line_break);
      AppendText(work.ReplyText, line_break);
    }
    if (MatchState == kHeadingFound || MatchState == kGathering) {
      AppendLine(work.ReplyText, line, line_break);
      MatchState = kGathering;
    }
  }
}

}  // namespace kelpod
