#pragma once

// Reads the eCFR's XML and keeps one part of it: a versioner document (whose
// root is the part's DIV5, a subpart's DIV6, a section's DIV8 or an
// appendix's DIV9), or the part taken out of a bulk title file, whose other
// parts are passed over as they stream by. Text arrives in ASCII already,
// by the character table; a character not in it is refused with its place.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpod::import {

struct Node {
  std::string name;  // the element's name; empty for text
  std::string text;  // a text node's ASCII
  std::map<std::string, std::string> attributes;
  std::vector<Node> children;
  long line = 0;  // where it begins in the XML

  const std::string* Attribute(const std::string& key) const {
    auto found = attributes.find(key);
    return found == attributes.end() ? nullptr : &found->second;
  }
};

struct Document {
  Node root;                            // the DIV5, DIV6, DIV8 or DIV9 kept
  std::string part;                     // "97"
  std::optional<std::string> date;      // a bulk file's AMDDATE, as YYYY-MM-DD
  std::string amendment_date_as_given;  // the AMDDATE text
};

struct ReadFailure {
  std::string message;  // "FILE:LINE:COLUMN: what"
};

// Reads `path`, keeping part `part` (empty: whatever part the document is
// of; a bulk file then means part 97). Throws ReadFailure.
Document ReadEcfr(const std::string& path, const std::string& part);
// The same from bytes in memory; `name` stands for the file in messages.
Document ReadEcfrBytes(const std::string& name, std::string_view xml, const std::string& part);

// "Dec. 29, 2022(fm)" and the like as "2022-12-29"; nothing when it is not
// a date.
std::optional<std::string> IsoDate(const std::string& amendment_date);

}  // namespace kelpod::import
