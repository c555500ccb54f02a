#pragma once

// The whole import: the XML read, the text rendered, its section list, and
// both checked by kelpod-check's own checks before anything is written.

#include <optional>
#include <string>
#include <vector>

#include "ecfr_reader.h"

namespace kelpod::import {

struct ImportOptions {
  std::string part;                 // empty: the document's own (97 for a bulk file)
  std::optional<std::string> date;  // YYYY-MM-DD; else the bulk file's AMDDATE
  // A document of a subpart, section or appendix: the text (its lines)
  // whose entries of the same numbers its own replace, the rest kept.
  // Without it such a document makes a text of its own entries only.
  const std::vector<std::string>* replace_in = nullptr;
};

struct Imported {
  std::string part, date;
  std::string text_name;           // "PART97.TXT"
  std::vector<std::string> text;   // its lines
  std::vector<std::string> list;   // KELPOD.SEC's lines
  std::vector<std::string> notes;  // what the checks warn of, and date notes
  std::size_t sections = 0, subparts = 0, appendixes = 0;
  // What the document is of: "part", or "subpart F", "section 97.505",
  // "appendix 1" (a document that cannot stand for the whole part).
  std::string scope = "part";
  std::vector<std::string> replaced;  // with replace_in: the entries replaced
};

struct ImportFailure {
  std::vector<std::string> messages;
};

// Throws ImportFailure with every reason it refuses to write the text.
Imported Import(const std::string& xml_path, const ImportOptions& options);
// The same for a document read already; `xml_path` names it in messages.
Imported ImportDocument(const Document& document, const std::string& xml_path,
                        const ImportOptions& options);

// Whether a text is a date YYYY-MM-DD of the calendar.
bool IsIsoDate(const std::string& text);

// The trailer's bytes with the date of the text set: a date YYYY-MM-DD
// after "Part N as of " replaced, else the date line put first. Every
// other byte is kept.
std::string DatedTrailer(std::string trailer, const std::string& part, const std::string& date);

}  // namespace kelpod::import
