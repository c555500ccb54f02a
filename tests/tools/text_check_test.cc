// The checks of a regulation text, a section list and a file's bytes, on
// texts held in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker.h"

namespace kelpod::check {
namespace {

using Lines = std::vector<std::string>;

// The findings, one formatted line each.
std::vector<std::string> Formatted(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings.all()) out.push_back(Format(f));
  return out;
}

// A row of a table-driven test. `name` labels a failure. Where a test takes its input from
// elsewhere, as the section list and byte tests do, `lines` stays empty and only the name and
// findings are used.
struct Case {
  const char* name;
  Lines lines;
  // Each expected finding: the beginning of its formatted line.
  std::vector<std::string> findings;
};

// Wants exactly the expected findings, in order, each matched by its beginning: rfind(x, 0) looks
// at position 0 alone, so it gives 0 just when the line starts with x. The sizes are asserted
// first because the loop indexes both lists. A failed assertion leaves only this helper, so the
// caller goes on to its next case.
void ExpectFindings(const Case& c, const Findings& findings) {
  std::vector<std::string> got = Formatted(findings);
  ASSERT_EQ(got.size(), c.findings.size()) << c.name << "\n" << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rfind(c.findings[i], 0), 0u) << c.name << "\n" << got[i];
  }
}

TEST(TextCheck, TellsHeadingsFromLinesThatBreakTheLookUp) {
  const std::vector<Case> cases = {
      {"well formed", {"PART 97", "", "SUBPART A--GENERAL", "97.1 Basis.", "Body.", "97.3 Next.",
                       "  97.5 Indented by spaces.", "97.515-97.517 [Reserved]", "97.519 After.",
                       "APPENDIX 1 TO PART 97--PLACES", "text"}, {}},
      // The fault the old awk check missed: a body line that wraps onto
      // "97.107 of this part" ends 97.119 after two lines.
      {"body line ends the section",
       {"97.107 Identification.", "97.119 Station identification.", "(a) Body that cites",
        "97.107 of this part applies too.", "and more body."},
       {"T:4: a second heading 97.107 (the first is line 1): only the first is ever found"}},
      {"descending", {"97.119 Station identification.", "97.113 of this part applies."},
       {"T:2: 97.113 comes after 97.119: if it is body text, it ends 97.119 here"}},
      {"small letter", {"97.119 Station identification.", "97.121 of this part applies."},
       {"T:2: warning: 97.121 has a title that begins with a small letter"}},
      {"not a heading", {"97.1 Basis.", "97.119(a) is no heading.", "97.120", "97.3. Point."},
       {"T:2: \"97.119(a) is no heading.\" begins with \"97.\" but no look-up finds it",
        "T:3: \"97.120\" begins with \"97.\" but no look-up finds it",
        "T:4: \"97.3. Point.\" begins with \"97.\" but no look-up finds it"}},
      // A heading behind a tab is body text to kelpod: the section before
      // runs on through it.
      {"tab", {"97.1 Basis.", "\t97.3 Tabbed.", "  \tAPPENDIX 1 TO PART 97", "\t(a) A paragraph."},
       {"T:2: indented by a tab: kelpod sees no heading here, only body text, so the section before it runs on",
        "T:3: indented by a tab: kelpod sees no heading here, only body text, so the entry before it runs on"}},
      {"two spaces before the title", {"97.1 Basis.", "97.119  Station identification."}, {}},
      {"XML", {"<?xml version=\"1.0\"?>", "<DIV5 N=\"97\">"},
       {"T:1: an XML document, not a plain text", "T: warning: no section heading"}},
      {"appendix without a number", {"97.1 Basis.", "Appendix to the rules"},
       {"T:2: begins with \"Appendix\", so it ends the entry before it, but it is no heading"}},
      {"appendix twice", {"APPENDIX 1 A", "x", "APPENDIX 1 B"},
       {"T:3: a second Appendix 1 (the first is line 1): \"A 1\" finds only the first",
        "T: warning: no section heading"}},
      {"wide line", {"97.1 Basis.", std::string(80, 'x')}, {"T:2: warning: 80 columns, over 79"}},
      {"empty", {}, {"T: warning: empty"}},
  };
  for (const Case& c : cases) {
    Findings findings;
    // True means that a section list file exists, so faults that concern only the list "S" would
    // build from the text stay out of these cases.
    CheckRegulationText("T", c.lines, true, findings);
    ExpectFindings(c, findings);
  }
}

// kelpod-import acts on a finding by its code, never by its words.
TEST(TextCheck, TellsAPartWithoutSectionsByItsCode) {
  // Only numbers that begin with "97." count as section headings, so "51.1 Policy." is none, and a
  // text without one gets a warning, not a fault.
  Findings findings;
  CheckRegulationText("T", {"PART 51--INCORPORATION BY REFERENCE", "51.1 Policy."}, true, findings);
  ASSERT_EQ(findings.all().size(), 1u);
  EXPECT_EQ(findings.all()[0].code, Code::kNoSectionHeading);
  EXPECT_EQ(findings.all()[0].severity, Severity::kWarning);
}

TEST(TextCheck, ChecksTheLinesThatTheListBuiltFromTheTextShows) {
  Findings findings;
  // The last line marks a border: "Sub part of the rules." must bring no finding, although
  // "SUB-PART C--Y" two lines above it is a fault.
  const Lines text = {"97.1 Basis.", "97 stations may", "Subpart rules apply.", "SUBPART B--X",
                      "SUB-PART C--Y", "\tSUBPART D--Z", "Sub part of the rules."};
  CheckRegulationText("T", text, false, findings);
  ExpectFindings({"unlisted", {}, {"T:2: warning: begins with \"97\" and so is listed by \"S\"",
                                   "T:3: warning: begins with \"Subpart\" and so is listed",
                                   "T:5: \"SUB-PART C--Y\" is no subpart heading to kelpod",
                                   "T:6: indented by a tab: kelpod sees no heading here, only body text, "
                                   "so \"S\" does not list it"}},
                 findings);
  // With a section list file, "S" sends that instead.
  Findings listed;
  CheckRegulationText("T", text, true, listed);
  EXPECT_EQ(listed.faults(), 0u);
  EXPECT_EQ(listed.warnings(), 2u);
}

// A text whose one section gathers exactly `size` bytes with the notice
// (116 bytes) in front.
Lines SectionOfSize(std::size_t size) {
  Lines lines = {"97.1 Big."};
  // The heading costs 9 + 2 = 11 bytes, so a size of 32,767 leaves 32,640 to fill. The arithmetic
  // is unsigned: `size` must be at least 127, and 128 is ruled out because the one byte left
  // cannot hold a CR LF.
  std::size_t left = size - 116 - (lines[0].size() + 2);
  while (left > 0) {
    // Below 64 the rest goes into one line: taking 62 from 63 would leave 1 byte, and 1 - 2 wraps
    // round to a huge length. For 32,767 this gives 526 lines of 60 letters and a last one of 26,
    // all narrow enough to bring no width warning.
    std::size_t bytes = left >= 64 ? 62 : left;  // a line and its CR LF
    lines.push_back(std::string(bytes - 2, 'x'));
    left -= bytes;
  }
  return lines;
}

TEST(TextCheck, KeepsEveryAnswerWithin32767Bytes) {
  Findings at_limit, over;
  TextFacts facts = CheckRegulationText("T", SectionOfSize(32767), true, at_limit);
  EXPECT_EQ(facts.largest_answer, 32767u);
  EXPECT_EQ(at_limit.faults(), 0u);
  // The limit is inclusive. One more letter in the last line makes 32,768 bytes, and that is
  // already a fault.
  CheckRegulationText("T", SectionOfSize(32768), true, over);
  ASSERT_EQ(over.faults(), 1u);
  EXPECT_EQ(Format(over.all()[0]).rfind("T:1: 97.1 comes to 32,768 bytes with the notice in front", 0), 0u);
  // The list that "S" builds, when there is no section list file.
  Lines headings;
  // Counting 60 bytes a heading, the loop stops at 567 headings. With their CR LF they really take
  // 57 to 59 bytes each, 33,345 together, which is still over 32,767.
  for (int i = 1; headings.size() * 60 < 34000; ++i) {
    headings.push_back("97." + std::to_string(i) + " " + std::string(50, 'T'));
  }
  Findings listed, built;
  // Each heading is a section of one line, far below the limit, so only the list as a whole can be
  // too long, and only when no file is sent in its place.
  CheckRegulationText("T", headings, true, listed);
  CheckRegulationText("T", headings, false, built);
  EXPECT_EQ(listed.faults(), 0u);
  ASSERT_EQ(built.faults(), 1u);
  EXPECT_NE(Format(built.all()[0]).find("the section list that \"S\" builds"), std::string::npos)
      << Format(built.all()[0]);
}

TEST(TextCheck, ComparesTheSectionListWithTheHeadings) {
  const Lines text = {"PART 97", "SUBPART A--G", "97.1 Basis.", "97.3 Defs.", "97.3 of this part."};
  // The rows also fix what brings no finding: the second 97.3 of the text is not asked for, "PART
  // 97" need not be listed, and the stale list may put its subpart last, since order is not
  // compared. An empty list gets its own finding and then one for each heading it lacks.
  const std::vector<std::pair<Case, Lines>> cases = {
      {{"agrees", {}, {}}, {"Part 97 as of 2026-11-05", "SUBPART A--G", "97.1 Basis.", "97.3 Defs."}},
      {{"stale", {}, {"L:3: lists \"97.2 Gone.\", which T has no heading for",
                      "L: does not list \"97.3 Defs.\" (T:4)"}},
       {"Sections", "97.1 Basis.", "97.2 Gone.", "SUBPART A--G"}},
      {{"unusable first line", {}, {"L:1: the first line is empty or begins with a tab"}},
       {"\tSections", "SUBPART A--G", "97.1 Basis.", "97.3 Defs."}},
      {{"empty", {}, {"L:1: empty: \"S\" answers", "L: does not list \"SUBPART A--G\"",
                      "L: does not list \"97.1 Basis.\"", "L: does not list \"97.3 Defs.\""}},
       {}},
  };
  for (const auto& [c, list] : cases) {
    Findings findings;
    CheckSectionList("L", list, "T", text, findings);
    ExpectFindings(c, findings);
  }
}

TEST(TextCheck, FindsLineEndsAndBytesThatKelpodReadsOtherwise) {
  // Holds raw file contents instead of lines, because the line ends themselves are under test.
  struct BytesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> findings;
  };
  // The NUL row passes its length, as a string made from the bare literal would stop at the NUL.
  // The literal with Ctrl-Z inside is split before "b", which would otherwise be read as one more
  // hex digit of the escape.
  const std::vector<BytesCase> cases = {
      {"CR LF", "a\r\nb\r\n", {}},
      {"no end on the last line", "a\r\nb", {}},
      {"Ctrl-Z at the very end", "a\r\n\x1a", {}},
      {"Unix line ends", "a\nb\nc\n", {"F:1: the line ends with a line feed alone (3 lines do)"}},
      {"one Unix line end", "a\r\nb\nc\r\n", {"F:2: the line ends with a line feed alone (1 lines do)"}},
      {"a lone CR", "a\rb\r\n", {"F:1: warning: a carriage return without a line feed (1)"}},
      {"Ctrl-Z inside", "a\r\n\x1a" "b\r\n", {"F:2: a Ctrl-Z: kelpod reads nothing after it, so whatever it sends"}},
      {"Ctrl-Z before line ends", "a\r\n\x1a\r\n", {"F:2: warning: a Ctrl-Z: kelpod reads nothing after it (2 bytes"}},
      {"NUL", std::string("a\0b\r\n", 5), {"F:1: warning: 1 NUL bytes"}},
      {"UTF-8", "a\r\n25 \xC2\xB5W\r\n", {"F:2: warning: 2 bytes outside plain ASCII (the first, 0xC2, here)"}},
      {"FBB variables", "a\r\nDues $5, 10%\r\n", {"F:2: warning: a \"$\" or \"%\" (2 in the file)"}},
  };
  for (const BytesCase& c : cases) {
    Findings findings;
    CheckBytes("F", c.bytes, findings);
    ExpectFindings({c.name, {}, c.findings}, findings);
  }
}

TEST(TextCheck, ReadsTheDateOfTheText) {
  // The date may stand on a later line, and the Part need not be 97. In the last call one line has
  // a date but no "Part", the other a "Part" but no date, and neither is enough.
  EXPECT_EQ(TextDate({"x", "Part 97 as of 2026-11-05 (eCFR). 73."}), "2026-11-05");
  EXPECT_EQ(TextDate({"Part 51 as of 2026-08-11 (eCFR)"}), "2026-08-11");
  EXPECT_EQ(TextDate({"as of 2026-11-05", "Part 97 as of soon"}), std::nullopt);
}

}  // namespace
}  // namespace kelpod::check
