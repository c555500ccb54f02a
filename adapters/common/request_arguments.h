#pragma once

// The arguments of one run of the one-shot program for one request line.

#include <string>
#include <string_view>
#include <vector>

namespace kelpod {

// The arguments for `line` typed by `call` (a clean callsign): "@" + call,
// then "*" + the line's first word, then its other words, one argument each,
// as a BBS passes a user's words. Words are separated by spaces; runs of
// spaces and spaces at either end separate nothing more. An empty (or blank)
// line gives no arguments: there is nothing to run. A first word "97" with
// more words behind it is the BBS command the replies speak of, and is
// dropped: "97 ?" asks for help, "97 97.119" for section 97.119.
std::vector<std::string> RequestArguments(std::string_view call, std::string_view line);

}  // namespace kelpod
