#pragma once

// The look-up: one section, one appendix, or the list of sections or of
// appendixes, from the sysop's regulation text (or section list), in three
// steps: the key, the scan, the reply.

#include <string_view>

#include "base/run_state.h"
#include "lookup/reply_layout.h"

namespace kelpod {

enum class LookupMode {
  kAppendixList,       // "A" alone
  kAppendixRetrieval,  // "A" and a number; the command word becomes "AR"
  kSectionList,        // "S"
  kSectionRetrieval,   // a section number
};

// The headers of the lists built from the text.
inline constexpr std::string_view kSectionsHeader =
    "Sections available in resident Part 97 database are:";
inline constexpr std::string_view kAppendixesHeader =
    "Appendixes available in resident Part 97 database are:";

// The working texts of one look-up.
struct LookupWork {
  LookupMode mode = LookupMode::kSectionRetrieval;
  Text ReplyText;  // the gathered body, lines each ended by LineBreak
  Text SearchKey;  // what a wanted heading begins with; the not-found label
};

// Answers a look-up request into ReplyFileName (file 1) and returns with
// every file closed. Preconditions: CommandWord is "S", "A" or has a
// numeric value above 0; the configuration is read.
// Raises, to the error trap: 5 when the gathered text would pass 32,767
// bytes, and the failures of finding, opening, reading and writing files;
// LastFileOpened then names the data file in hand.
void AnswerLookup(RunState& run);

// The first step: the mode from CommandWord and CommandArgument (setting
// CommandWord to "AR" for an appendix retrieval), the list header in
// ReplyText, the key of a section retrieval.
LookupWork ChooseLookup(RunState& run);

// The section number of a command word: what follows its last point, or
// all of it.
Text SectionNumber(std::string_view command_word);

// The appendix number of a heading line as read: its first run of digits.
Text AppendixNumber(std::string_view line);

// The middle step. Section list mode: reads KELPOD.SEC when present and
// returns true; false when it is absent. Any other use: scans the
// regulation text into work.ReplyText.
bool ReadSectionList(RunState& run, LookupWork& work);
void ScanRegulationText(RunState& run, LookupWork& work);

// The last step: the reply file, from ReplyText or the not-found lines, the
// trailer KELPOD.TRL when present, BannerLine.
void WriteLookupReply(RunState& run, const LookupWork& work);

}  // namespace kelpod
