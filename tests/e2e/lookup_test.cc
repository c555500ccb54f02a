// Look-up replies: sections, appendixes and the two lists, from small
// regulation texts written for each edge, and from the sample text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

const std::vector<std::string> kRuleLines = {
    /* 0 */ "PART 97--AMATEUR RADIO SERVICE",
    /* 1 */ "",
    /* 2 */ "SUBPART A--GENERAL PROVISIONS",
    /* 3 */ "97.11 Stations aboard ships or aircraft.",
    /* 4 */ "Body of 97.11.",
    /* 5 */ "97.1a Lettered section.",
    /* 6 */ "Body of 97.1a.",
    /* 7 */ "97.1 Basis and purpose.",
    /* 8 */ "Body of 97.1.",
    /* 9 */ "   (a) Indented body of 97.1.",
    /* 10 */ "97.2",
    /* 11 */ "  97 is the part number, says a body line.",
    /* 12 */ "97.3. Point after the number.",
    /* 13 */ "97.4(a) Bracket after the number.",
    /* 14 */ "97.5\tTab after the number.",
    /* 15 */ "   97.7 Indented by spaces.",
    /* 16 */ "Body of 97.7.",
    /* 17 */ "\t97.8 Indented by a tab.",
    /* 18 */ "Body after the tab-indented line.",
    /* 19 */ "97.9 Last of subpart A.",
    /* 20 */ "Body of 97.9.",
    /* 21 */ "Subpart B--Station Operation Standards",
    /* 22 */ "Introduction to subpart B.",
    /* 23 */ "97.101 General standards.",
    /* 24 */ "Body of 97.101.",
    /* 25 */ "APPENDIX 1 TO PART 97--PLACES WHERE THE AMATEUR SERVICE IS REGULATED BY THE FCC",
    /* 26 */ "Body of appendix 1.",
    /* 27 */ "  Appendix 2 to Part 97--Second.",
    /* 28 */ "Body of appendix 2, first heading.",
    /* 29 */ "APPENDIX 2 (continued)",
    /* 30 */ "Body of appendix 2, second heading.",
    /* 31 */ "APPENDIX 10 Tenth.",
    /* 32 */ "Body of appendix 10.",
    /* 33 */ "97.201 After the appendixes.",
    /* 34 */ "Last line of the file, without a line end.",
};

std::string RuleText() {
  std::string text;
  for (const std::string& line : kRuleLines) text += line + "\r\n";
  return text.substr(0, text.size() - 2);
}

// The trailer's last line has no line end; the reply gives it one.
const std::string kTrailer = "Trailer one.\r\nTrailer two.";
// What closes a look-up reply. Unlike the help reply, it has no empty line between the trailer and
// the banner; any empty line before the trailer belongs to the part in front.
const std::string kEnd = Lines({"Trailer one.", "Trailer two.", kBanner});

// There is no KELPOD.SEC here, so "*S" has to build its list from the rules; cases that want the
// file add it. The initializer calls RuleText(), so kRuleLines must stay defined above it.
const std::map<std::string, std::string> kFiles = {
    {"KELPOD.CFG", kConfig},
    {"P97/PART97.TXT", RuleText()},
    {"P97/KELPOD.TRL", kTrailer},
};

// The reply for an entry found: the notice, the entry's lines, an empty
// line, then `end`.
std::string FoundText(const std::string& entry, const std::string& end = kEnd) {
  // `entry` must bring its own final CR LF; the one added after it then makes the empty line.
  return Lines({
             "The following information may have been updated recently, to be sure",
             "You may wish to check official FCC records",
             "",
         }) +
         entry + "\r\n" + end;
}

// The same for the rule lines from `first` to `last`.
std::string Found(std::size_t first, std::size_t last, const std::string& end = kEnd) {
  std::string entry;
  // Both ends are included: Found(7, 9) is the heading of 97.1 and its two body lines.
  for (std::size_t i = first; i <= last; ++i) entry += kRuleLines[i] + "\r\n";
  return FoundText(entry, end);
}

// `key` is the form the program searches for, which for a section ends in a space: a request for
// 97.2 is answered with "97.2 ". The key is empty when the section list cannot be used, and the
// line then ends in the space after "section".
std::string SorrySection(const std::string& key) {
  return Lines({"Sorry can't find section " + key, "Please try Again"}) + kEnd;
}

// Here the key carries the word "Appendix" itself and has no space at its end. With an empty key
// the line stops after "find ".
std::string SorryAppendix(const std::string& key) {
  return Lines({"Sorry can't find " + key, "Please try Again"}) + kEnd;
}

// Ends with the trailer, so it fits only where the configured directory leads to KELPOD.TRL. The
// cases whose directory value misses it spell out the reply with the banner alone.
const std::string kNotSupplied =
    Lines({"Sorry, the Part 97 Database has not been supplied by the sysop", ""}) + kEnd;
const std::string kSectionsHeader = "Sections available in resident Part 97 database are:";
const std::string kAppendixesHeader = "Appendixes available in resident Part 97 database are:";

TEST(Lookup, FindsSectionsByTheirHeadings) {
  struct Row {
    std::string word;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {"97.1", Found(7, 9)},          // not 97.11 nor 97.1a before it
      {"97.11", Found(3, 4)},
      {"97.1A", Found(5, 6)},         // letters without regard to case
      {"1", Found(7, 9)},             // the part number may be left out
      {"97.2", SorrySection("97.2 ")},  // heading ends the line
      {"97.3", SorrySection("97.3 ")},  // point after the number
      {"97.4", SorrySection("97.4 ")},  // bracket
      {"97.5", SorrySection("97.5 ")},  // tab
      {"97.7", Found(15, 18)},        // indented by spaces; the tab line is body
      {"97.8", SorrySection("97.8 ")},  // indented by a tab
      {"97.9", Found(19, 22)},        // carries the next subpart heading
      {"97.101", Found(23, 24)},      // ends at an appendix heading
      {"97.201", Found(33, 34)},      // runs to the end of the file
      {"97", SorrySection("97.97 ")},
      {"97.", SorrySection("97. ")},
      {"97.119", SorrySection("97.119 ")},
  };
  for (const Row& row : rows) {
    RunCase({.name = row.word,
             .files = kFiles,
             .args = {"@ABC", "*" + row.word},
             .after = {{"ABC.OUT", row.reply}}});
  }
}

TEST(Lookup, FindsAppendixesByTheirFirstNumber) {
  struct Row {
    std::string argument;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {"1", Found(25, 26)},   // the 97 later in the heading is never reached
      {"2", Found(29, 30)},   // the second heading of 2 starts afresh
      {"10", Found(31, 32)},  // ends at a section start
      {"02", SorryAppendix("Appendix 02")},
      {"97", SorryAppendix("Appendix 97")},
      {"3", SorryAppendix("Appendix 3")},
  };
  for (const Row& row : rows) {
    RunCase({.name = "A " + row.argument,
             .files = kFiles,
             .args = {"@ABC", "*APPENDIX", row.argument},
             .after = {{"ABC.OUT", row.reply}}});
  }
}

TEST(Lookup, ListsSectionsAndAppendixes) {
  std::string sections = kSectionsHeader + "\r\n";
  for (std::size_t i : {2, 3, 5, 7, 10, 11, 12, 13, 14, 15, 19, 21, 23, 33}) {
    if (i == 2 || i == 21) sections += "\r\n";  // before each subpart heading
    sections += kRuleLines[i] + "\r\n";
  }
  sections += "\r\n" + kEnd;
  std::string appendixes = kAppendixesHeader + "\r\n";
  for (std::size_t i : {25, 27, 29, 31}) appendixes += "\r\n" + kRuleLines[i] + "\r\n";
  appendixes += "\r\n" + kEnd;

  // None of the program's own header is expected with this text: the sysop's first line takes its
  // place, and the tab-indented line is copied although it is no heading.
  const std::string sec = Lines({"Our sections:", "  97.1 Basis and purpose.", "\tnot a heading"});
  // Once KELPOD.SEC exists, the rules are not used as a fallback. In the last three rows the rules
  // are present and could give a list, but a section file that is empty, or starts with a tab or
  // an empty line, gets the apology with an empty key.
  const std::vector<Case> cases = {
      {.name = "S from the rules",
       .files = kFiles,
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", sections}}},
      {.name = "S ignores its argument",
       .files = kFiles,
       .args = {"@ABC", "*SUBPART", "B"},
       .after = {{"ABC.OUT", sections}}},
      {.name = "A lists every appendix heading",
       .files = kFiles,
       .args = {"@ABC", "*A"},
       .after = {{"ABC.OUT", appendixes}}},
      {.name = "S from KELPOD.SEC; the rules are not needed",
       .files = With(Without(kFiles, "P97/PART97.TXT"), {{"P97/KELPOD.SEC", sec}}),
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", sec + "\r\n" + kEnd}}},
      {.name = "empty KELPOD.SEC",
       .files = With(kFiles, {{"P97/KELPOD.SEC", ""}}),
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", SorrySection("")}}},
      {.name = "KELPOD.SEC led by a tab",
       .files = With(kFiles, {{"P97/KELPOD.SEC", "\tSections:\r\n97.1 Basis.\r\n"}}),
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", SorrySection("")}}},
      {.name = "KELPOD.SEC led by an empty line",
       .files = With(kFiles, {{"P97/KELPOD.SEC", "\r\n97.1 Basis.\r\n"}}),
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", SorrySection("")}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// A missing rules file and an empty one are answered differently: the first is reported as not
// supplied, the second is searched and yields a bare header or an apology.
TEST(Lookup, AnswersWhateverTheSysopFilesAre) {
  const auto no_rules = Without(kFiles, "P97/PART97.TXT");
  const auto empty = With(kFiles, {{"P97/PART97.TXT", ""}});
  const std::string body = Lines({"97.1 Basis.", "Body."});
  // Old replies are removed before the rules are opened, so a bad rules name leaves no ABC.OUT,
  // where a failed help request leaves an empty one. A missing trailer is not made either. In the
  // odd text a lone CR ends a line, so "\r\r\n" gives an empty line, the NUL is dropped and "\n\r"
  // passes unchanged. The NUL is added as a character because a literal passed to std::string
  // would end there. When the reply cannot be made, the log names the rules, not ABC.OUT as for
  // help.
  const std::vector<Case> cases = {
      {.name = "no rules: section",
       .files = no_rules,
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", kNotSupplied}}},
      {.name = "no rules: S without KELPOD.SEC",
       .files = no_rules,
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", kNotSupplied}}},
      {.name = "no rules: A 1",
       .files = no_rules,
       .args = {"@ABC", "*A", "1"},
       .after = {{"ABC.OUT", kNotSupplied}}},
      {.name = "empty rules: S",
       .files = empty,
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", Lines({kSectionsHeader, ""}) + kEnd}}},
      {.name = "empty rules: A",
       .files = empty,
       .args = {"@ABC", "*A"},
       .after = {{"ABC.OUT", Lines({kAppendixesHeader, ""}) + kEnd}}},
      {.name = "empty rules: A 1 has no key to show",
       .files = empty,
       .args = {"@ABC", "*A", "1"},
       .after = {{"ABC.OUT", SorryAppendix("")}}},
      {.name = "empty rules: section",
       .files = empty,
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", SorrySection("97.1 ")}}},
      {.name = "rules stored in lower case",
       .files = With(no_rules, {{"P97/part97.txt", body}}),
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", FoundText(body)}}},
      {.name = "odd line ends and a NUL in the rules",
       .files = With(no_rules, {{"P97/PART97.TXT",
                                 std::string("97.1 Basis.\r\r\nBo") + '\0' +
                                     "dy\n\rstill body\r\n\r\n97.2 Next.\r\n"}}),
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", FoundText("97.1 Basis.\r\n\r\nBody\n\rstill body\r\n\r\n")}}},
      {.name = "a wildcard in the file name finds nothing",
       .files = With(kFiles, {{"KELPOD.CFG", "P97/\r\nPART9?.TXT\r\n"}}),
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", kNotSupplied}}},
      {.name = "a directory part in the file name finds nothing",
       .files = With(kFiles, {{"KELPOD.CFG", " \r\nP97/PART97.TXT\r\n"}}),
       .args = {"@ABC", "*97.1"},
       .after = {{"ABC.OUT", Lines({"Sorry, the Part 97 Database has not been supplied by the sysop",
                                    "", kBanner})}}},
      {.name = "no trailer: none is made",
       .files = Without(kFiles, "P97/KELPOD.TRL"),
       .args = {"@ABC", "*97.201"},
       .after = {{"ABC.OUT", Found(33, 34, Lines({kBanner}))}}},
      {.name = "empty trailer",
       .files = With(kFiles, {{"P97/KELPOD.TRL", ""}}),
       .args = {"@ABC", "*97.201"},
       .after = {{"ABC.OUT", Found(33, 34, Lines({kBanner}))}}},
      {.name = "a directory without its separator: the joined names never match",
       .files = {{"KELPOD.CFG", "X\r\nPART97.TXT\r\n"},
                 {"XPART97.TXT", RuleText()},
                 {"XKELPOD.TRL", kTrailer}},
       .args = {"@ABC", "*97.201"},
       .after = {{"ABC.OUT",
                  Lines({"Sorry, the Part 97 Database has not been supplied by the sysop",
                         "", kBanner})}}},
      {.name = "P97 without its separator: P97PART97.TXT is a bad name",
       .files = With(kFiles, {{"KELPOD.CFG", "P97\r\nPART97.TXT\r\n"}, {"ABC.OUT", "old"}}),
       .args = {"@ABC", "*97.1"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ABC.OUT", std::nullopt},
                 {"ERROR.LOG", LogRecord(64, "P97PART97.TXT")}}},
      {.name = "P97 without its separator: P97KELPOD.SEC is a bad name",
       .files = With(kFiles, {{"KELPOD.CFG", "P97\r\nPART97.TXT\r\n"}}),
       .args = {"@ABC", "*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "P97KELPOD.SEC")}}},
      {.name = "the reply cannot be made: the rules were the last file opened",
       .files = With(kFiles, {{"ABC.OUT/", ""}}),
       .args = {"@ABC", "*97.1"},
       .out = ScreenReport(75, "Path/File access error"),
       .after = {{"ERROR.LOG", LogRecord(75, "P97/PART97.TXT")}}},
      {.name = "both values empty: the empty name is opened, the log names no file",
       .files = {{"KELPOD.CFG", " \r\n \r\n"}},
       .args = {"@ABC", "*97.1"},
       .out = ScreenReport(52, "Bad file name or number"),
       .after = {{"ERROR.LOG", LogRecord(52, "")}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// A rule text whose section list comes to exactly `size` bytes of gathered
// text, the header line included.
std::string ListOfSize(std::size_t size, const std::string& header, std::string* gathered) {
  std::string text;
  // The 2 is the CR LF after the header. `left` is unsigned, so `size` must be the header plus 2,
  // or at least the header plus 6, room for one "97" line; other smaller values would wrap around.
  std::size_t left = size - header.size() - 2;
  while (left > 0) {
    // A full line takes 102 bytes with its CR LF, so going on only from 106 leaves at least 4 for
    // a last "97". For 32767 and the 52-character section header, `left` starts at 32713: 320 full
    // lines use 32640, and the remaining 73 make a last line of 71 characters.
    std::size_t line = left >= 106 ? 100 : left - 2;  // the last line keeps its "97"
    text += "97" + std::string(line - 2, 'x') + "\r\n";
    left -= line + 2;
  }
  *gathered = header + "\r\n" + text;
  // The text goes into the rules file; `gathered` is that text with the header in front, as the
  // reply shows it.
  return text;
}

// The limit covers the header and the listed lines, not the empty line, trailer and banner after
// them, so the reply at the limit is itself longer than 32767 bytes. One byte more is error 5 and
// leaves no reply, not a shortened list.
TEST(Lookup, GathersAtMost32767Bytes) {
  std::string at_limit, over_limit, sec_over;
  const std::string rules_at = ListOfSize(32767, kSectionsHeader, &at_limit);
  const std::string rules_over = ListOfSize(32768, kSectionsHeader, &over_limit);
  const std::string sec_over_text = ListOfSize(32768, "Sections:", &sec_over);
  // If the helper missed its sizes, the cases would no longer stand on either side of the limit,
  // so the test stops here.
  ASSERT_EQ(at_limit.size(), 32767u);
  ASSERT_EQ(over_limit.size(), 32768u);
  const std::vector<Case> cases = {
      {.name = "S at the limit",
       .files = With(kFiles, {{"P97/PART97.TXT", rules_at}}),
       .args = {"@ABC", "*S"},
       .after = {{"ABC.OUT", at_limit + "\r\n" + kEnd}}},
      {.name = "S past the limit",
       .files = With(kFiles, {{"P97/PART97.TXT", rules_over}, {"ABC.OUT", "old"}}),
       .args = {"@ABC", "*S"},
       .out = ScreenReport(5, "Illegal function call"),
       .after = {{"ABC.OUT", std::nullopt},
                 {"ERROR.LOG", LogRecord(5, "P97/PART97.TXT")}}},
      {.name = "KELPOD.SEC past the limit",
       .files = With(kFiles, {{"P97/KELPOD.SEC", "Sections:\r\n" + sec_over_text}}),
       .args = {"@ABC", "*S"},
       .out = ScreenReport(5, "Illegal function call"),
       .after = {{"ERROR.LOG", LogRecord(5, "P97/KELPOD.SEC")}}},
  };
  for (const Case& c : cases) RunCase(c);
}

std::string SampleFile(const std::string& name) {
  // Binary mode keeps each CR LF as stored. A file that cannot be opened comes back as an empty
  // string, without an error, so the caller has to check.
  std::ifstream in(std::string(KELPOD_SOURCE_DIR) + "/sample/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Slices the sample rules from the line that begins with `from` up to the
// next line that begins with `to`.
std::string Slice(const std::string& rules, const std::string& from, const std::string& to) {
  // The CR LF in the search pins `from` to the start of a line, so the first line of the file can
  // never be found. The search for `to` starts past that CR LF and looks only at unindented lines.
  std::size_t start = rules.find("\r\n" + from);
  std::size_t end = rules.find("\r\n" + to, start + 2);
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value; the
  // slice is still taken after a failure.
  EXPECT_NE(start, std::string::npos) << from;
  EXPECT_NE(end, std::string::npos) << to;
  // The length `end - start` makes up for the 2 skipped in front, so the slice keeps its last CR
  // LF, as FoundText needs. With start 100 and end 250 it covers bytes 102 to 251.
  return rules.substr(start + 2, end - start);
}

// The expected replies are cut from the sample files themselves, so ordinary edits of the text
// need no change here; only the phrases checked below are fixed.
TEST(Lookup, AnswersFromTheSampleText) {
  const std::string rules = SampleFile("P97/PART97.TXT");
  const std::string trailer = SampleFile("P97/KELPOD.TRL");
  const std::string sections = SampleFile("P97/KELPOD.SEC");
  ASSERT_FALSE(rules.empty());
  const std::map<std::string, std::string> files = {
      {"KELPOD.CFG", SampleFile("KELPOD.CFG")},
      {"P97/PART97.TXT", rules},
      {"P97/KELPOD.SEC", sections},
      {"P97/KELPOD.TRL", trailer},
      {"P97/KELPOD.REP", SampleFile("P97/KELPOD.REP")},
  };
  // The banner is joined on directly, so the sample trailer has to end in CR LF.
  const std::string end = trailer + kBanner + "\r\n";
  const std::string section = Slice(rules, "97.119 ", "97.");
  // The one appendix of the text runs to the end of the file.
  const std::string appendix = rules.substr(rules.find("\r\nAPPENDIX 1 ") + 2);
  EXPECT_NE(section.find("(e) When the operator license class"), std::string::npos);
  // The 2026 text: the 60 m band as one segment, 97.27 gone.
  const std::string band_rules = Slice(rules, "97.303 ", "97.");
  EXPECT_NE(band_rules.find("only in the 5351.5-5366.5 kHz band"), std::string::npos);
  // The apology for 97.27 and the appendix that runs to the end of the file both rest on these two
  // absences.
  EXPECT_EQ(rules.find("\r\n97.27 "), std::string::npos);
  EXPECT_EQ(rules.find("\r\nAPPENDIX 2 "), std::string::npos);
  // Users are told the date of the text, in the section list and in the
  // trailer of every reply.
  EXPECT_EQ(sections.rfind("Part 97 as of 2026-11-05 (eCFR)\r\n", 0), 0u);
  EXPECT_EQ(trailer.rfind("Part 97 as of 2026-11-05 (eCFR).", 0), 0u);
  const std::vector<Case> cases = {
      {.name = "97.119",
       .files = files,
       .args = {"@N0CALL", "*97.119"},
       .after = {{"N0CALL.OUT", FoundText(section, end)}}},
      {.name = "S with KELPOD.SEC",
       .files = files,
       .args = {"@N0CALL", "*S"},
       .after = {{"N0CALL.OUT", sections + "\r\n" + end}}},
      {.name = "97.303",
       .files = files,
       .args = {"@N0CALL", "*97.303"},
       .after = {{"N0CALL.OUT", FoundText(band_rules, end)}}},
      {.name = "97.27 is removed",
       .files = files,
       .args = {"@N0CALL", "*97.27"},
       .after = {{"N0CALL.OUT", Lines({"Sorry can't find section 97.27 ", "Please try Again"}) + end}}},
      {.name = "A 1",
       .files = files,
       .args = {"@N0CALL", "*A", "1"},
       .after = {{"N0CALL.OUT", FoundText(appendix, end)}}},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace kelpod::e2e
