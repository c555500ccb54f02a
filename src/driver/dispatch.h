#pragma once

// Dispatch: which answer a request gets, and the run's end after it.

#include <string_view>

#include "base/run_state.h"

namespace kelpod {

enum class Answer { kWhat, kHelp, kInformation, kLookup };

// The dispatch rules, the first that holds deciding: an empty word "What?";
// "?" help; "H" with an empty argument help; "I" the information notice;
// "S", "A" or a word whose numeric value is above 0 the look-up; anything
// else "What?".
Answer ChooseAnswer(std::string_view command_word,
                    std::string_view command_argument);

// Answers the request and ends the run; returns the exit status. Runs with
// the error trap armed: every failure is raised to the caller.
int Dispatch(RunState& run);

}  // namespace kelpod
