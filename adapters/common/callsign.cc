#include "callsign.h"

#include "base/texts.h"

namespace kelpod {

std::optional<std::string> CleanCallsign(std::string_view given) {
  // the SSID goes first, then the spaces that may stand around the call
  if (std::string_view::size_type dash = given.find('-'); dash != std::string_view::npos) {
    given = given.substr(0, dash);
  }
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  if (given.empty() || given.size() > 6) return std::nullopt;
  std::string call;
  for (char c : given) {
    c = AsciiUpper(c);
    bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return std::nullopt;
    call += c;
  }
  return call;
}

}  // namespace kelpod
