#pragma once

// The definitions of 97.3: every paragraph that opens with a term and a
// point, "(40) Repeater. An amateur station...". A term matches a request
// without regard to case, hyphens or spacing, whole or by its short form
// ("EIRP" for "EIRP (equivalent isotropically radiated power)").

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "paragraphs.h"

namespace kelpod::requests {

// The most close matches named.
inline constexpr std::size_t kMostCloseMatches = 10;

struct Definition {
  std::string term;       // as the text writes it
  std::size_t paragraph;  // index in the paragraph list
};

// The terms that paragraphs of `lines` (the section's text) define.
std::vector<Definition> FindDefinitions(const std::vector<std::string_view>& lines,
                                        const std::vector<Paragraph>& paragraphs);

// The definitions whose term matches `term` exactly (as above).
std::vector<Definition> ExactMatches(const std::vector<Definition>& definitions,
                                     std::string_view term);

// The terms close to `term`: those that hold it or that it holds, then
// those a slip of a few letters away, in that order.
std::vector<Definition> CloseMatches(const std::vector<Definition>& definitions,
                                     std::string_view term);

// The one line for a term with no exact match: the close matches, or none.
std::string NoDefinitionLine(std::string_view term, const std::vector<Definition>& close);

}  // namespace kelpod::requests
