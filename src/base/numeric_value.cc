#include "base/texts.h"

namespace kelpod {

// Placeholder until the scanner lands: reads nothing.
double NumericValue(std::string_view) { return 0; }

}  // namespace kelpod
