#pragma once

// The definitions of 97.3: every paragraph that opens with a term and a
// point, "(40) Repeater. An amateur station...".
//
// A request names a term exactly when it is the term, its short form (the
// part before the brackets, "EIRP") or its long form (the first bracket's
// words, "equivalent isotropically radiated power"), without regard to case,
// hyphens or spacing, and with a plural s, es or ies on the request's last
// word taken for the singular ("Telecommand stations"). Anything else is
// answered only with the term that is meant named first: when one term is
// clearly the nearest (the fewest letters typed wrong, left out, added or
// swapped with their neighbour; one slip in a request of four to seven
// letters, two up to eleven, three beyond; or, failing that, the one term
// that holds the request's words). A request of three letters or less is
// never taken for another term: one slip there makes another word. Else the
// user gets the list of the terms near the request.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paragraphs.h"
#include "wrap.h"

namespace kelpod::requests {

// The most terms named in a list.
inline constexpr std::size_t kMostCloseMatches = 10;

struct Definition {
  std::string term;       // as the text writes it
  std::size_t paragraph;  // index in the paragraph list
};

// The terms that paragraphs of `lines` (the section's text) define.
std::vector<Definition> FindDefinitions(const std::vector<std::string_view>& lines,
                                        const std::vector<Paragraph>& paragraphs);

// The definitions whose term the request `term` names exactly (as above).
std::vector<Definition> ExactMatches(const std::vector<Definition>& definitions,
                                     std::string_view term);

// What a request with no exact match gets.
struct NearAnswer {
  std::optional<Definition> nearest;  // the one term clearly meant
  std::vector<Definition> near;       // otherwise: the terms near it, nearest first
};
NearAnswer NearMatches(const std::vector<Definition>& definitions, std::string_view term);

// The line in front of the definition of the nearest term:
// "No term ERIP; the nearest defined term is ERP:".
std::string NearestLine(std::string_view term, const Definition& nearest);

// The lines (each with CR LF) for a request that names no term: the terms
// near it, in lines of at most kWidestLine columns, or one line that says
// there is none.
std::string NoTermLines(std::string_view term, const std::vector<Definition>& near);

}  // namespace kelpod::requests
