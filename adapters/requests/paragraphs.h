#pragma once

// The paragraph structure of one section's text, and the cutting of one
// paragraph out of kelpod's reply for the section.
//
// A paragraph starts at a line that follows an empty line, the heading, or
// a line that ends a sentence or a list item ("...; and"), and begins, after
// spaces, with one or more markers: (a), (1), (i), (A),
// the levels of the text from the top down. (i), (v) and (x) may be a letter
// or a roman number: what came before decides, and where both fit, the
// marker that follows ((ii) after (i)). A paragraph runs to the start of the
// next paragraph of its level or above, or to the end of the section.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/reply_layout.h"

namespace kelpod::requests {

struct Paragraph {
  std::string marker;         // as it stands in the text, without brackets
  int level = 0;              // 1 (a), 2 (1), 3 (i), 4 (A)
  std::size_t first = 0;      // its first line
  std::size_t end = 0;        // one past its last line, empty lines left out
  std::optional<std::size_t> parent;  // index in the list, none at the top
};

// The paragraphs of `lines` (a section's text, heading first), in text order.
std::vector<Paragraph> FindParagraphs(const std::vector<std::string_view>& lines);

// The paragraph that `markers` lead to, from the top down: each marker is
// looked for among the paragraphs under the last, an exact match first and
// then one without regard to case. Nothing when there is none.
std::optional<std::size_t> FindPath(const std::vector<Paragraph>& paragraphs,
                                    const std::vector<std::string>& markers);

// "(a) (b) (c)": the markers of the paragraphs at the top.
std::string TopMarkers(const std::vector<Paragraph>& paragraphs);

// A section reply of kelpod in its parts: the notice lines before the
// heading, the section's text, and the tail (the empty line after the text,
// the sysop's trailer, the identification line).
using SectionReply = EntryReply;

// Cuts `reply` when it shows a section whole, knowing the lines of the
// trailer. Nothing when the reply is not a section's (a not-found reply, an
// appendix) or its end is not what the trailer makes it.
std::optional<SectionReply> CutSectionReply(std::string_view reply, const std::vector<Text>& trailer);

}  // namespace kelpod::requests
