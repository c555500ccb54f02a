/*
 * Turns the command word into a mode and a heading prefix, then drives scan and reply, with one
 * LookupWork handed from step to step.
 */
#include "lookup/answer_lookup.h"

namespace kelpod {

Text SectionNumber(std::string_view command_word) {
  // Walk back from the last character to the first point met.
  std::size_t point = command_word.rfind('.');
  if (point == std::string_view::npos) return Text(command_word);
  return Text(command_word.substr(point + 1));
}

LookupWork ChooseLookup(RunState& run) {
  LookupWork work;
  if (run.CommandWord == "A" && run.CommandArgument.empty()) {
    work.mode = LookupMode::kAppendixList;
    work.ReplyText = JoinText(kAppendixesHeader, run.LineBreak);
  } else if (run.CommandWord == "A") {
    work.mode = LookupMode::kAppendixRetrieval;
    run.CommandWord = "AR";
  } else if (run.CommandWord == "S") {
    work.mode = LookupMode::kSectionList;
  } else {
    work.mode = LookupMode::kSectionRetrieval;
    // The closing space ends the number: "3" and "97.3" both give "97.3 ", which a heading "97.31"
    // does not begin with.
    work.SearchKey =
        JoinText(JoinText("97.", SectionNumber(run.CommandWord)), " ");
  }
  return work;
}

void AnswerLookup(RunState& run) {
  LookupWork work = ChooseLookup(run);
  if (work.mode == LookupMode::kSectionList) {
    if (ReadSectionList(run, work)) {
      WriteLookupReply(run, work);
      return;
    }
    // Set only now, since ReadSectionList appends to ReplyText and a supplied list goes out
    // without this header.
    work.ReplyText = JoinText(kSectionsHeader, run.LineBreak);
  }
  ScanRegulationText(run, work);
  WriteLookupReply(run, work);
}

}  // namespace kelpod
