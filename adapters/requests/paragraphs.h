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

// A section reply of kelpod cut into its parts: the notice lines before the
// heading, the section's text, and the tail (the empty line after the text,
// the sysop's trailer, the identification line).
struct SectionReply {
  std::vector<std::string_view> notice;
  std::vector<std::string_view> text;
  std::vector<std::string_view> tail;
};

// The lines of a reply, each without its CR LF.
std::vector<std::string_view> ReplyLines(std::string_view reply);

// Cuts `reply` when it shows a section (the notice, then the heading),
// knowing that the trailer has `trailer_lines` lines. Nothing when the reply
// is not a section's (a not-found reply, for one).
std::optional<SectionReply> CutSectionReply(std::string_view reply, std::size_t trailer_lines);

// Lines joined, each with CR LF, as a reply file holds them.
std::string JoinLines(const std::vector<std::string_view>& lines);

}  // namespace kelpod::requests
