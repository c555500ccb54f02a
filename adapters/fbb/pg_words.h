#pragma once

// The words of a PG command as FBB passes them. FBB runs its PG programs
// through /bin/sh, where brackets are the shell's: "97 97.119(b)" is a
// syntax error there, FBB disconnects the user, and the program never
// starts. So a paragraph may also be asked for in words that the shell
// leaves alone, the section and then each marker on its own:
// "97 97.119 b 3" is "97.119(b)(3)".

#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

// The request that `words` ask for: "97.119(b)(3)" for the words 97.119, b
// and 3 (a section, as 97.119 or 119, then 1 to 6 markers, each of 1 to 4
// letters or of 1 to 3 digits); any other words joined by spaces, as they
// stand.
std::string PgRequest(const std::vector<std::string_view>& words);

}  // namespace kelpod
