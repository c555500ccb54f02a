#pragma once

// Paging a long reply for a user on a slow link: after every so many lines
// the user gets a short prompt. Enter goes on, Q stops the reply, and any
// other line stops it and is the next request.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelpod::requests {

inline constexpr char kMorePrompt[] = "-- more: Enter, or Q --";

// `text` (as the user receives it, its lines ended by `line_end`) in pages
// of `lines` lines each, the last holding what is left; one page when
// `lines` is 0 or the text is no longer.
std::vector<std::string_view> Pages(std::string_view text, std::string_view line_end,
                                    std::size_t lines);

enum class PromptAnswer { kGoOn, kStop, kNextRequest };

// What a line typed after the prompt asks: an empty (or blank) line goes
// on, Q in any case stops, anything else is the next request.
PromptAnswer AnswerToPrompt(std::string_view line);

}  // namespace kelpod::requests
