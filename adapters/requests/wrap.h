#pragma once

// The lines that the adapters write themselves (lists, notices, the head
// of a search) reach users on terminals of 80 columns: none is wider than
// kWidestLine, and a longer one is broken at spaces.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod::requests {

// The widest line an adapter writes of its own.
inline constexpr std::size_t kWidestLine = 79;

// `text` as lines of at most `width` columns, broken at spaces; a word
// longer than a line is broken where the line is full.
std::vector<std::string> WrapAtSpaces(std::string_view text, std::size_t width = kWidestLine);

}  // namespace kelpod::requests
