#pragma once

// The one table by which characters outside ASCII become ASCII. A character
// that is not in it is refused: the importer never drops one unseen.

#include <optional>
#include <string>

namespace kelpod::import {

// Marks that the text rendering resolves, because their ASCII depends on
// the characters around them.
inline constexpr char kSectionSign = '\x01';  // "Sec.", two in a row "Secs."
inline constexpr char kFraction = '\x02';     // "-" after a digit ("1-1/2")
inline constexpr char kDegree = '\x03';       // " deg", a space after it before a digit

// The ASCII for a character above U+007F, or nothing when it is not in the
// table.
std::optional<std::string> AsciiFor(char32_t c);

// The character in UTF-8 and its code ("U+00E9"), for a message.
std::string DescribeCharacter(char32_t c);

}  // namespace kelpod::import
