#include "importer.h"

#include <cctype>

#include "checker.h"
#include "ecfr_reader.h"
#include "kelpod_view.h"
#include "render.h"

namespace kelpod::import {

namespace {

const char* KindName(LineKind kind) {
  switch (kind) {
    case LineKind::kBody: return "body text";
    case LineKind::kPartHeading: return "the part's heading";
    case LineKind::kSubpartHeading: return "a subpart heading";
    case LineKind::kSectionHeading: return "a section heading";
    case LineKind::kAppendixHeading: return "an appendix heading";
  }
  return "";
}

// What kelpod must see in a line of this kind.
check::LineClass Expected(const Line& line) {
  switch (line.kind) {
    case LineKind::kSubpartHeading: return check::LineClass::kSubpart;
    case LineKind::kAppendixHeading: return check::LineClass::kAppendix;
    case LineKind::kSectionHeading:
      // Only a Part 97 section begins with "97."; kelpod sees other parts'
      // section headings as text.
      return check::Classify(line.text) == check::LineClass::kSectionStart
                 ? check::LineClass::kSectionStart
                 : check::LineClass::kBody;
    default: return check::LineClass::kBody;
  }
}

}  // namespace

bool IsIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

Imported Import(const std::string& xml_path, const ImportOptions& options) {
  Document document;
  try {
    document = ReadEcfr(xml_path, options.part);
  } catch (const ReadFailure& f) {
    throw ImportFailure{{f.message}};
  }
  return ImportDocument(document, xml_path, options);
}

Imported ImportDocument(const Document& document, const std::string& xml_path,
                        const ImportOptions& options) {
  std::vector<Line> lines;
  try {
    lines = RenderPart(document);
  } catch (const RenderFailure& f) {
    throw ImportFailure{{xml_path + ":" + f.message}};
  }
  Imported out;
  out.part = document.part;
  if (out.part.empty() || out.part.size() > 4 ||
      out.part.find_first_not_of("0123456789") != std::string::npos) {
    throw ImportFailure{{xml_path + ": part \"" + out.part +
                         "\" is no part number of 1 to 4 digits (a reserved range?)"}};
  }
  out.text_name = "PART" + document.part + ".TXT";
  if (options.date) {
    out.date = *options.date;
    if (document.date && *document.date != out.date) {
      out.notes.push_back("the file's amendment date is " + *document.date + " (" +
                          document.amendment_date_as_given.substr(
                              0, document.amendment_date_as_given.find('\n')) +
                          "); the text is dated " + out.date + " as --date says");
    }
  } else if (document.date) {
    out.date = *document.date;
  } else {
    throw ImportFailure{{xml_path + ": the document carries no date (the eCFR's documents of "
                                    "a part give it only in the address they were fetched "
                                    "from): give it with --date YYYY-MM-DD"}};
  }

  std::vector<std::string> problems;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    out.text.push_back(line.text);
    if (line.text.size() > kWidth) {
      problems.push_back(out.text_name + ":" + std::to_string(i + 1) + ": " +
                         std::to_string(line.text.size()) + " columns, over 79");
    }
    if (check::Classify(line.text) != Expected(line)) {
      problems.push_back(out.text_name + ":" + std::to_string(i + 1) + ": \"" + line.text +
                         "\" is " + KindName(line.kind) +
                         ", but kelpod would read it otherwise (a heading where there is "
                         "none, or none where there is one)");
    }
    if (line.kind == LineKind::kSectionHeading) {
      ++out.sections;
      // "97.119 Station identification.": the part's number, a point, the
      // section's number, one space, the title.
      const std::string prefix = out.part + ".";
      std::size_t space = line.text.find(' ');
      if (line.text.rfind(prefix, 0) != 0 || space == std::string::npos ||
          space == prefix.size() || space + 1 >= line.text.size()) {
        problems.push_back(out.text_name + ":" + std::to_string(i + 1) + ": the section heading \"" +
                           line.text + "\" is not its number (" + prefix +
                           "...), one space and its title, so no look-up would find it");
      }
    }
    if (line.kind == LineKind::kSubpartHeading) ++out.subparts;
    if (line.kind == LineKind::kAppendixHeading) ++out.appendixes;
  }
  out.list = SectionList(lines, out.part, out.date);

  // The checks of kelpod-check, on the text as it will be written.
  check::Findings findings;
  check::CheckRegulationText(out.text_name, out.text, true, findings);
  check::CheckSectionList("KELPOD.SEC", out.list, out.text_name, out.text, findings);
  std::string bytes;
  for (const std::string& line : out.text) bytes += line + "\r\n";
  check::CheckBytes(out.text_name, bytes, findings);
  for (const check::Finding& f : findings.all()) {
    if (f.code == check::Code::kNoSectionHeading && out.part != "97" && out.sections > 0) {
      out.notes.push_back(out.text_name + ": kelpod finds section headings of Part 97 only: "
                          "from this text it answers \"S\" (from KELPOD.SEC) and the "
                          "appendixes, and no section look-up");
      continue;
    }
    if (f.severity == check::Severity::kFault) {
      problems.push_back(check::Format(f));
    } else {
      out.notes.push_back(check::Format(f));
    }
  }
  if (!problems.empty()) {
    problems.insert(problems.begin(),
                    xml_path + ": the text would answer wrongly, so nothing was written:");
    throw ImportFailure{problems};
  }
  return out;
}

std::vector<std::string> DatedTrailer(std::vector<std::string> trailer, const std::string& part,
                                      const std::string& date) {
  const std::string mark = "Part " + part + " as of ";
  for (std::string& line : trailer) {
    std::size_t at = line.find(mark);
    if (at != std::string::npos && line.size() >= at + mark.size() + 10) {
      line.replace(at + mark.size(), 10, date);
      return trailer;
    }
  }
  trailer.insert(trailer.begin(), DateLine(part, date) + ".");
  return trailer;
}

}  // namespace kelpod::import
