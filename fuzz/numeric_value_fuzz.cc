// NumericValue over arbitrary texts: a finite double or failure 6 or 13,
// never anything else, and the same answer for texts that differ only where
// the rules say nothing is looked at.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/texts.h"
#include "fuzz_check.h"

namespace {

using kelpod::fuzz::Require;

struct Outcome {
  double value = 0;
  int raised = 0;
  bool operator==(const Outcome& other) const {
    return raised == other.raised && (raised != 0 || value == other.value);
  }
};

Outcome Value(std::string_view text) {
  Outcome outcome;
  try {
    outcome.value = kelpod::NumericValue(text);
  } catch (const kelpod::RunError& failure) {
    outcome.raised = failure.number();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome outcome = Value(text);
  Require(outcome.raised == 0 || outcome.raised == kelpod::kOverflow ||
              outcome.raised == kelpod::kTypeMismatch,
          "only Overflow (6) or Type mismatch (13) is raised");
  Require(outcome.raised != 0 || std::isfinite(outcome.value), "the value is finite");

  // Leading blanks are skipped, and only 128 characters after them count.
  Require(Value(" " + std::string(text)) == outcome, "a leading space changes nothing");
  std::size_t blanks = text.find_first_not_of(" \t\n");
  if (blanks == std::string_view::npos) blanks = text.size();
  Require(Value(text.substr(0, blanks + 128)) == outcome,
          "nothing past the 128 characters after the leading blanks counts");

  // Letters are read without regard to case: e and E, d and D, &h, &o and
  // the digits a to f.
  Require(Value(kelpod::UpperCase(text)) == outcome, "letter case changes nothing");
  return 0;
}
