#pragma once

// What changed between a sysop's current text and a new one, entry by
// entry, in words a sysop can put in a bulletin to users.

#include <string>
#include <vector>

namespace kelpod::import {

// The lines of the report: sections and appendixes added, removed and
// changed (in their words, not their wrapping), and the part's notes.
std::vector<std::string> CompareTexts(const std::vector<std::string>& old_text,
                                      const std::vector<std::string>& new_text);

}  // namespace kelpod::import
