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
};

struct Imported {
  std::string part, date;
  std::string text_name;           // "PART97.TXT"
  std::vector<std::string> text;   // its lines
  std::vector<std::string> list;   // KELPOD.SEC's lines
  std::vector<std::string> notes;  // what the checks warn of, and date notes
  std::size_t sections = 0, subparts = 0, appendixes = 0;
};

struct ImportFailure {
  std::vector<std::string> messages;
};

// Throws ImportFailure with every reason it refuses to write the text.
Imported Import(const std::string& xml_path, const ImportOptions& options);
// The same for a document read already; `xml_path` names it in messages.
Imported ImportDocument(const Document& document, const std::string& xml_path,
                        const ImportOptions& options);

// Whether a text is a date YYYY-MM-DD.
bool IsIsoDate(const std::string& text);

// The trailer's lines with the date of the text set: the date after
// "Part N as of " replaced, or the date line put first.
std::vector<std::string> DatedTrailer(std::vector<std::string> trailer, const std::string& part,
                                      const std::string& date);

}  // namespace kelpod::import
