/*
 * Cuts a buffer into views of its lines, as LineEnds classifies each byte; the views point into
 * the caller's bytes, which must outlive them.
 */
#include "host/lines.h"

namespace kelpod {

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  LineEnds ends;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    switch (ends.Take(bytes[at])) {
      case LineEnds::Byte::kText:
        break;
      case LineEnds::Byte::kEnd:
        lines.push_back(bytes.substr(start, at - start));
        start = at + 1;
        break;
      case LineEnds::Byte::kPairEnd:
        // In "a\r\nb" the line feed only moves `start` to 3.
        start = at + 1;
        break;
    }
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace kelpod
