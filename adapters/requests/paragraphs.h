#pragma once

// The paragraph structure of one section's text, and the cutting of one
// paragraph out of kelpod's reply for the section.
//
// The levels are the Code's own, from the top down: (a), (1), (i), (A), then
// (1) and (i) again, which print sets in italics and plain text cannot tell
// from the second and third. So a marker's level is not read from the marker
// alone but from the whole sequence of the section's markers: each marker
// goes on a sequence at its own level or an enclosing one ((b) after (a),
// (2) after (1)) or starts a new level right below the one before it, and
// only with the first of its kind ((a), (1), (i), (A)). Where more than one
// reading of the sequence keeps these rules, the one with the fewest
// surprises wins: no list of one, no skipped marker, no skipped level.
//
// A paragraph starts at a line that begins (in its first column) with one or
// more markers and a space, when the line comes after an empty line or the
// heading; in a section that does not set its paragraphs apart by empty
// lines, also after a line that ends a sentence, when a capital follows the
// markers. In a table (below its rule of dashes), every row whose first
// column starts with a marker is a paragraph of its own. Markers inside a
// line ("(i) ... and (ii) ...") open none. A paragraph runs to the start of the next
// paragraph of its level or above; a source note ("[54 FR 25857, ...]"), a
// subpart heading and a note to the section ("Note to ...", "Editorial
// Note") end every paragraph before them. None of this depends on where the
// lines of a paragraph happen to be broken.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/reply_layout.h"

namespace kelpod::requests {

// The deepest level: (a)(1)(i)(A)(1)(i).
inline constexpr int kDeepestLevel = 6;

struct Paragraph {
  std::string marker;         // as it stands in the text, without brackets
  int level = 0;              // 1 (a), 2 (1), 3 (i), 4 (A), 5 (1), 6 (i)
  std::size_t first = 0;      // its first line
  std::size_t end = 0;        // one past its last line, empty lines left out
  std::optional<std::size_t> parent;  // index in the list, none at the top
};

// The paragraphs of `lines` (a section's text, heading first), in text order.
std::vector<Paragraph> FindParagraphs(const std::vector<std::string_view>& lines);

// "(g)(1)(vii)": the markers from the top down to paragraph `at`.
std::string PathOf(const std::vector<Paragraph>& paragraphs, std::size_t at);

// The paragraph that `markers` lead to, from the top down: each marker is
// looked for among the paragraphs under the last, an exact match first and
// then one without regard to case. Nothing when there is none.
std::optional<std::size_t> FindPath(const std::vector<Paragraph>& paragraphs,
                                    const std::vector<std::string>& markers);

// What to tell a user who asked `section` (its label, "97.119") for
// `markers` that lead to no paragraph: the paragraphs nearest to the one
// asked for at the level where the path leaves the text, as lines of at most
// kWidestLine columns.
std::vector<std::string> MissingParagraphLines(std::string_view section,
                                               const std::vector<Paragraph>& paragraphs,
                                               const std::vector<std::string>& markers);

// A section reply of kelpod in its parts: the notice lines before the
// heading, the section's text, and the tail (the empty line after the text,
// the sysop's trailer, the identification line).
using SectionReply = EntryReply;

// Cuts `reply` when it shows a section whole, knowing the lines of the
// trailer. Nothing when the reply is not a section's (a not-found reply, an
// appendix) or its end is not what the trailer makes it.
std::optional<SectionReply> CutSectionReply(std::string_view reply, const std::vector<Text>& trailer);

}  // namespace kelpod::requests
