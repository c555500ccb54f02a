#pragma once

#include <string_view>

namespace kelpod {

// Whether `line` asks to end the session: B, BYE, Q or QUIT in any case,
// with spaces around it.
bool IsQuitWord(std::string_view line);

}  // namespace kelpod
