#pragma once

// A part of the eCFR rendered in the layout of a regulation text: headings
// kelpod finds, paragraphs wrapped at 79 columns, tables as aligned ASCII
// columns, and nothing dropped unseen.

#include <string>
#include <vector>

#include "ecfr_reader.h"

namespace kelpod::import {

inline constexpr std::size_t kWidth = 79;

enum class LineKind { kBody, kPartHeading, kSubpartHeading, kSectionHeading, kAppendixHeading };

struct Line {
  std::string text;
  LineKind kind = LineKind::kBody;
};

struct RenderFailure {
  std::string message;
};

// The text, line by line (no line ends). Throws RenderFailure for an
// element it does not know, naming it and its line in the XML.
std::vector<Line> RenderPart(const Document& document);

// The section list: the date line, the part's heading, each subpart's
// heading after an empty line, each section's heading.
std::vector<std::string> SectionList(const std::vector<Line>& text, const std::string& part,
                                     const std::string& date);

// The date line of the section list and the trailer: "Part 97 as of
// 2026-11-05 (eCFR)".
std::string DateLine(const std::string& part, const std::string& date);

// Words wrapped into lines of at most `width` columns (after `indent`),
// no line beginning with a word that kelpod would read as a heading.
std::vector<std::string> Wrap(const std::string& text, std::size_t width,
                              const std::string& indent = "");

}  // namespace kelpod::import
