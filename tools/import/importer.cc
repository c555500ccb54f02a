/*
 * Turns a parsed document into checked lines of text and a section list, all held in memory for
 * the caller to write. ImportDocument renders the document, may splice its entries into an
 * existing text, settles part and date, then compares how kelpod would read each line with the
 * kind the line was given. A line's kind comes from the renderer, or from KindOf for an existing
 * text, and it steers the splicing, the counts and the list. Refusals leave as ImportFailure: the
 * early ones at once, those of the line and text checks gathered so that one run reports them
 * together.
 */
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

// The kind of a line as kelpod reads it, for a line of a sysop's text.
LineKind KindOf(const std::string& text, bool first) {
  // The class is asked first, so a first line that is itself a section, subpart or appendix
  // heading keeps that kind. Only a first line of another class becomes the part's heading, which
  // SectionList copies into the list.
  switch (check::Classify(text)) {
    case check::LineClass::kSectionStart: return LineKind::kSectionHeading;
    case check::LineClass::kSubpart: return LineKind::kSubpartHeading;
    case check::LineClass::kAppendix: return LineKind::kAppendixHeading;
    default: return first ? LineKind::kPartHeading : LineKind::kBody;
  }
}

// The key an entry's heading is found by: the section's number, or
// "APPENDIX" and the appendix's.
std::string EntryKey(const Line& line) {
  std::string_view trimmed = check::Trimmed(line.text);
  if (line.kind == LineKind::kAppendixHeading) {
    return "APPENDIX " + check::AppendixNumberOf(trimmed);
  }
  // "97.119 Station identification." gives "97.119". Without a space find returns npos, and the
  // whole heading is the key.
  return std::string(trimmed.substr(0, trimmed.find(' ')));
}

bool IsEntryHeading(const Line& line) {
  return line.kind == LineKind::kSectionHeading || line.kind == LineKind::kAppendixHeading;
}

// Where the entry that begins at `at` ends: the next heading of any kind.
std::size_t EntryEnd(const std::vector<Line>& lines, std::size_t at) {
  // The scan starts after the heading, which would otherwise stop it at once. A subpart heading
  // stops it too, so replacing a subpart's last section leaves the next subpart's heading
  // standing.
  std::size_t end = at + 1;
  while (end < lines.size() && (lines[end].kind == LineKind::kBody ||
                                lines[end].kind == LineKind::kPartHeading)) {
    ++end;
  }
  return end;
}

// The sysop's text with each section and appendix of `entries` put in
// place of the one of the same number; the blank lines that ended the old
// entry end the new one.
std::vector<Line> ReplaceEntries(const std::vector<std::string>& old_text,
                                 const std::vector<Line>& entries, const std::string& xml_path,
                                 std::vector<std::string>& replaced) {
  // The splicing works on this tagged copy, so old_text stays as it was if the import is refused
  // halfway.
  std::vector<Line> text;
  for (const std::string& line : old_text) text.push_back({line, KindOf(line, text.empty())});
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Lines outside an entry, such as the "PART 97" line the renderer puts first or a subpart's
    // heading, are not carried into the old text.
    if (!IsEntryHeading(entries[i])) continue;
    std::size_t end = EntryEnd(entries, i);
    // The entry is copied out, then loses its trailing blank lines but never its heading; the old
    // entry's blank lines are added below instead.
    std::vector<Line> entry(entries.begin() + static_cast<std::ptrdiff_t>(i),
                            entries.begin() + static_cast<std::ptrdiff_t>(end));
    while (entry.size() > 1 && entry.back().text.empty()) entry.pop_back();
    const std::string key = EntryKey(entries[i]);
    // The search starts from the top for each entry, because earlier replacements may have shifted
    // the lines. The first heading with the key is taken.
    std::size_t at = 0;
    while (at < text.size() && !(IsEntryHeading(text[at]) && EntryKey(text[at]) == key)) ++at;
    if (at == text.size()) {
      missing.push_back(key);
      continue;
    }
    // With the old heading at 10, text to 14, a blank line at 15 and the next heading at 16,
    // old_end is 16 and blanks becomes 1.
    std::size_t old_end = EntryEnd(text, at), blanks = 0;
    while (old_end - blanks > at + 1 && text[old_end - blanks - 1].text.empty()) ++blanks;
    entry.insert(entry.end(), blanks, Line{});
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(at),
               text.begin() + static_cast<std::ptrdiff_t>(old_end));
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
    replaced.push_back(key);
  }
  // Missing keys are gathered over the whole loop, so the message names them together; the
  // half-replaced copy is dropped by the throw.
  if (!missing.empty()) {
    std::string list;
    for (const std::string& key : missing) list += (list.empty() ? "" : ", ") + key;
    throw ImportFailure{{xml_path + ": the text has no " + list +
                         " to replace, so nothing was written; import the whole part"}};
  }
  return text;
}

// What a document is of, in words.
std::string ScopeOf(const Document& document) {
  // The exact word "part" is tested by ImportDocument and by the command's Run to tell a whole
  // part from a piece of one, so it must not be reworded alone.
  const std::string* n = document.root.Attribute("N");
  const std::string number = n ? *n : std::string();
  if (document.root.name == "DIV6") return "subpart " + number;
  if (document.root.name == "DIV8") return "section " + number;
  if (document.root.name == "DIV9") return "an appendix";
  return "part";
}

}  // namespace

bool IsIsoDate(const std::string& text) {
  // The length is tested first, which keeps the fixed positions below within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  // The digits are already proved, so stoi cannot throw here.
  int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
      day = std::stoi(text.substr(8, 2));
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not: "2000-02-29" passes with 28 + 1 days, "1900-02-29" fails.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A ReadFailure is rethrown as ImportFailure, so a caller has one type to catch for reading,
// rendering and checking alike.
Imported Import(const std::string& xml_path, const ImportOptions& options) {
  Document document;
  try {
    document = ReadEcfr(xml_path, options.part);
  } catch (const ReadFailure& f) {
    throw ImportFailure{{f.message}};
  }
  return ImportDocument(document, xml_path, options);
}

// The order matters: the splice comes before the counts, list and checks, and part and date are
// settled before the names, notes and list that quote them.
Imported ImportDocument(const Document& document, const std::string& xml_path,
                        const ImportOptions& options) {
  std::vector<Line> lines;
  try {
    lines = RenderPart(document);
  } catch (const RenderFailure& f) {
    throw ImportFailure{{xml_path + ":" + f.message}};
  }
  Imported out;
  out.scope = ScopeOf(document);
  if (options.replace_in) {
    if (out.scope == "part") {
      throw ImportFailure{{xml_path + ": a document of the whole part replaces the whole "
                                      "text; replacing only its sections is for a subpart, "
                                      "section or appendix document"}};
    }
    // From here on lines is the whole spliced text, so the kept sections are counted, listed and
    // checked along with the new ones.
    lines = ReplaceEntries(*options.replace_in, lines, xml_path, out.replaced);
  }
  out.part = document.part;
  // The part becomes a piece of a file name and of the heading prefix, so "97" passes while an
  // empty part or "100-199" is refused.
  if (out.part.empty() || out.part.size() > 4 ||
      out.part.find_first_not_of("0123456789") != std::string::npos) {
    throw ImportFailure{{xml_path + ": part \"" + out.part +
                         "\" is no part number of 1 to 4 digits (a reserved range?)"}};
  }
  out.text_name = "PART" + document.part + ".TXT";
  // The option wins over the document's own date. When the two differ a note says so, quoting only
  // the first line of the date as given.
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
    // The renderer wraps to this width, but lines kept from an existing text, or table lines given
    // a bar, can still be longer.
    if (line.text.size() > kWidth) {
      problems.push_back(out.text_name + ":" + std::to_string(i + 1) + ": " +
                         std::to_string(line.text.size()) + " columns, over 79");
    }
    // This catches both directions: body text that kelpod would take for a heading, and a heading
    // it would not recognise.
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
      // In "97.119 Station identification." the space is at 6, past the 3 characters of "97.".
      // "97. Title" has it at 3 and is refused, as is "97.119" with no title.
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
  // Made from lines rather than out.text, because the list is chosen by kind and out.text has lost
  // the kinds.
  out.list = SectionList(lines, out.part, out.date);
  if (options.replace_in) {
    out.notes.push_back("the list and trailer give the text as of " + out.date +
                        ", the date of the sections replaced; the text's other sections are "
                        "as they were, from the text's earlier date");
  }

  // The checks of kelpod-check, on the text as it will be written.
  check::Findings findings;
  check::CheckRegulationText(out.text_name, out.text, true, findings);
  check::CheckSectionList("KELPOD.SEC", out.list, out.text_name, out.text, findings);
  // The same line ends that the command writes, so CheckBytes sees the bytes of the file to come.
  std::string bytes;
  for (const std::string& line : out.text) bytes += line + "\r\n";
  check::CheckBytes(out.text_name, bytes, findings);
  for (const check::Finding& f : findings.all()) {
    // For another part this finding is expected, since only Part 97 headings are recognised, so a
    // note takes its place. A text without any section heading still gets the finding itself.
    if (f.code == check::Code::kNoSectionHeading && out.part != "97" && out.sections > 0) {
      out.notes.push_back(out.text_name + ": kelpod finds section headings of Part 97 only: "
                          "from this text it answers \"S\" (from KELPOD.SEC) and the "
                          "appendixes, and no section look-up");
      continue;
    }
    // Only a fault stops the import; findings of other severities are passed on as notes.
    if (f.severity == check::Severity::kFault) {
      problems.push_back(check::Format(f));
    } else {
      out.notes.push_back(check::Format(f));
    }
  }
  if (!problems.empty()) {
    // Put in front so that the reasons read as a list under it.
    problems.insert(problems.begin(),
                    xml_path + ": the text would answer wrongly, so nothing was written:");
    throw ImportFailure{problems};
  }
  return out;
}

std::string DatedTrailer(std::string trailer, const std::string& part, const std::string& date) {
  // Only a date of the importer's own form after the mark is replaced:
  // "as of November 5, 2026" is the sysop's wording, and stays.
  const std::string mark = "Part " + part + " as of ";
  // No bounds are checked here: the caller must first make sure that at + n lies within the
  // trailer.
  auto digits = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(trailer[i]))) return false;
    }
    return true;
  };
  for (std::size_t at = trailer.find(mark); at != std::string::npos;
       at = trailer.find(mark, at + 1)) {
    // For part 97 the mark is 14 characters long, so a mark at 0 puts the date at 14 to 23.
    std::size_t d = at + mark.size();
    // The length test must stay first, as it guards the indexes after it. An eleventh digit, as in
    // "2022-12-291", means this is no date, and the search goes on.
    if (trailer.size() < d + 10 || !digits(d, 4) || trailer[d + 4] != '-' || !digits(d + 5, 2) ||
        trailer[d + 7] != '-' || !digits(d + 8, 2) ||
        (trailer.size() > d + 10 && std::isdigit(static_cast<unsigned char>(trailer[d + 10])))) {
      continue;
    }
    // Only the first dated mark is changed; both dates are 10 characters, so the bytes after it do
    // not move.
    trailer.replace(d, 10, date);
    return trailer;
  }
  // The line put in front contains the mark and a date, so the next run finds and replaces it
  // instead of adding another. An empty trailer becomes this line alone.
  return DateLine(part, date) + ".\r\n" + trailer;
}

}  // namespace kelpod::import
