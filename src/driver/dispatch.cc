/*
 * Turns the parsed command word and argument into one answer, has it written and returns the exit
 * status.
 */
#include "driver/dispatch.h"

#include "driver/endings.h"
#include "driver/replies.h"
#include "help/answer_help.h"
#include "lookup/answer_lookup.h"

namespace kelpod {

Answer ChooseAnswer(std::string_view command_word,
                    std::string_view command_argument) {
  if (command_word.empty()) return Answer::kWhat;
  if (command_word == "?") return Answer::kHelp;
  if (command_word == "H" && command_argument.empty()) return Answer::kHelp;
  if (command_word == "I") return Answer::kInformation;
  // "97.3" reads as 97.3 and goes to the look-up; "-5" is not above 0 and falls through to
  // "What?".
  if (command_word == "S" || command_word == "A" ||
      NumericValue(command_word) > 0) {
    return Answer::kLookup;
  }
  return Answer::kWhat;
}

int Dispatch(RunState& run) {
  switch (ChooseAnswer(run.CommandWord, run.CommandArgument)) {
    case Answer::kWhat:
      WriteWhatReply(run);
      return NormalEnding(run);
    case Answer::kInformation:
      WriteInformationNotice(run);
      return NoticeEnding(run);
    case Answer::kHelp:
      AnswerHelp(run);
      break;
    case Answer::kLookup:
      AnswerLookup(run);
      break;
  }
  // AnswerHelp may return with file 2 still open, as it does when KELPOD.REP is missing, so it is
  // closed here.
  run.files.CloseFiles({2});
  run.files.CloseAllFiles();
  return NormalEnding(run);
}

}  // namespace kelpod
