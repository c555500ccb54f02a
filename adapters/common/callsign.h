#pragma once

// The caller's callsign, as the node hands it over: `N0CALL`, `n0call-7`.
// The reply file is named after it, so only a plain name gets through.

#include <optional>
#include <string>
#include <string_view>

namespace kelpod {

// The callsign in `given` with its SSID (a `-` and what follows) cut off,
// spaces around it trimmed and upper-cased; nothing when what is left is not
// 1 to 6 letters and digits.
std::optional<std::string> CleanCallsign(std::string_view given);

}  // namespace kelpod
