// The importer on the real eCFR documents and on a fixture of every element
// and character it renders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "importer.h"
#include "kelpod_view.h"
#include "render.h"

namespace kelpod::import {
namespace {

const std::string kData = KELPOD_TOOLS_DATA;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> TextLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(Bytes(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

Imported ImportOf(const std::string& path, const std::string& part = "",
                  std::optional<std::string> date = "2026-10-01") {
  return Import(path, ImportOptions{part, date});
}

// The words of each entry (section or appendix) of a text, by its heading.
std::map<std::string, std::string> EntryWords(const std::vector<std::string>& text) {
  std::map<std::string, std::string> entries;
  std::string* current = nullptr;
  for (const std::string& line : text) {
    check::LineClass kind = check::Classify(line);
    if (kind == check::LineClass::kSectionStart || kind == check::LineClass::kAppendix) {
      current = &entries[line];
      continue;
    }
    if (current == nullptr || kind == check::LineClass::kSubpart) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word.find_first_not_of('-') == std::string::npos) continue;  // table rules
      *current += word + " ";
    }
  }
  return entries;
}

// What every text the importer writes keeps to.
void ExpectLayout(const Imported& imported) {
  for (std::size_t i = 0; i < imported.text.size(); ++i) {
    const std::string& line = imported.text[i];
    SCOPED_TRACE(imported.text_name + ":" + std::to_string(i + 1) + ": " + line);
    EXPECT_LE(line.size(), 79u);
    for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << static_cast<int>(c);
    EXPECT_TRUE(line.empty() || line.back() != ' ');
  }
  ASSERT_FALSE(imported.list.empty());
  EXPECT_EQ(imported.list[0], "Part " + imported.part + " as of " + imported.date + " (eCFR)");
}

TEST(Import, RendersEveryElementAndCharacterOfTheFixture) {
  Imported imported = ImportOf(kData + "/fixture-part97.xml", "", "2026-11-05");
  ExpectLayout(imported);
  EXPECT_EQ(imported.text, TextLines(kData + "/fixture-part97.txt"));
  EXPECT_EQ(imported.list, TextLines(kData + "/fixture-part97.sec"));
  const std::string text = Joined(imported.text);
  // Each element and character of the fixture, as it must come out; the
  // faults of a plain-text conversion ("25 W", a lost minus, a lost
  // address) among them.
  for (const char* rendered : {
           "PART 97--AMATEUR RADIO SERVICE\n",                  // DIV5 HEAD, em dash
           "Authority: 47 U.S.C. 151-155, 301-609, unless",     // AUTH, HED + PSPACE, en dash
           "Source: 54 FR 25857",                               // SOURCE
           "Editorial Note: Nomenclature",                      // EDNOTE
           "\nSUBPART A--GENERAL PROVISIONS\n",                 // DIV6 HEAD
           "\n97.1 Basis and purpose.\n",                       // DIV8 HEAD, spaces collapsed
           "provide for an amateur service, bold and italic alike.",  // I, B, E
           "\nA flush paragraph: the exposure limit is 1.0 mW/cm^2",  // FP, SU as a power
           "with a footnote[1] at its end.",                    // SU + FTREF
           "\n[1] The footnote's own text.\n",                  // FTNT
           "\n[54 FR 25857, June 20, 1989, as amended",         // CITA
           "with 25 uW and a second at 10 uW, both below -20\ndBW",  // micro signs, minus
           "as Sec. 97.313 and Secs. 97.305(c)",                // section signs
           "see also\nSec. 97.119.",                            // a sign without a space
           "48 deg N, then 39 deg 15' N, for 1-1/2 wavelengths\nor 1/2 of one and 2-1/2",
           "\"FCC504@fcc.gov\"",                                // quotes, the address whole
           "'e-mail' address--any of them--in 2026-2027.",
           "\nas 97.107 of this part would.",                   // never at a line's start
           "\nsee Appendix 1 to this part.", "\nsee Subpart B of this part.",
           "+/-3 dB, 2x4 elements, at most <=5 W and at least >=1 W...\nover 50 ohm loads.",
           "\n97.27-97.29 [Reserved]\n",                        // a reserved range
           "\nFrequencies\n",                                   // DIV7 HEAD
           "\nBand              Frequencies (kHz)",             // TABLE: TH, br
           "\n60 m              5351.5-5366.5, and the four channels of the    Sec. 97.303(h)\n"
           "                  band that are listed in the paragraph below,\n",  // TD wrapped
           "\nSec. 97.305 band  -10 to 10",                     // a cell citing a section
           "\nTable 1 to paragraph (b)\n",                      // GPOTABLE TTITLE
           "\nEmission  Bandwidth\n--------  ---------\nCW        150 Hz\n",  // BOXHD, ROW
           "\nNote: bandwidths are at -26 dB.\n",               // TNOTE
           "\n  A quoted passage, set in from the margin.\n",   // EXTRACT
           "\nNote to paragraph (b): A note that belongs",      // NOTE
           "\n* * * * *\n",                                     // STARS
           "\nAPPENDIX 1 TO PART 97--PLACES WHERE THE AMATEUR SERVICE IS REGULATED BY THE FCC\n",
       }) {
    EXPECT_NE(text.find(rendered), std::string::npos) << rendered;
  }
}

TEST(Import, RealSubpartAndSectionDocumentsSayWhatTheSampleTextSays) {
  // The sample text is the eCFR's of 2026-11-05; these documents are of
  // 2026-10-01, and Subpart F did not change between the two.
  std::map<std::string, std::string> sample =
      EntryWords(TextLines(std::string(KELPOD_SOURCE_DIR) + "/sample/P97/PART97.TXT"));
  for (const char* document : {"api-title-47-part-97-subpart-F-2026-10-01.xml",
                               "api-title-47-section-97.505-2026-10-01.xml"}) {
    SCOPED_TRACE(document);
    Imported imported = ImportOf(kData + "/ecfr/" + document);
    ExpectLayout(imported);
    EXPECT_EQ(imported.part, "97");
    std::map<std::string, std::string> entries = EntryWords(imported.text);
    ASSERT_FALSE(entries.empty());
    for (const auto& [heading, words] : entries) {
      ASSERT_EQ(sample.count(heading), 1u) << heading;
      EXPECT_EQ(words, sample[heading]) << heading;
    }
  }
  EXPECT_EQ(EntryWords(ImportOf(kData + "/ecfr/api-title-47-part-97-subpart-F-2026-10-01.xml").text).size(), 13u);
}

TEST(Import, TakesEachPartOutOfTheRealTitle1Files) {
  for (const char* file : {"ECFR-title1-current-2024.xml", "ECFR-title1-updated-2024.xml"}) {
    const std::string path = kData + "/ecfr/" + file;
    const std::string xml = Bytes(path);
    std::regex part_start("<DIV5 N=\"([0-9]+)\"");
    std::size_t parts = 0;
    for (std::sregex_iterator it(xml.begin(), xml.end(), part_start), end; it != end; ++it) {
      const std::string part = (*it)[1];
      SCOPED_TRACE(std::string(file) + " part " + part);
      // The sections of the part, as the XML holds them.
      std::size_t from = static_cast<std::size_t>(it->position()), to = xml.find("</DIV5>", from);
      std::size_t sections = 0;
      for (std::size_t at = xml.find("<DIV8 ", from); at < to; at = xml.find("<DIV8 ", at + 1)) ++sections;
      Imported imported = ImportOf(path, part, std::nullopt);
      ExpectLayout(imported);
      EXPECT_EQ(imported.date, "2022-12-29");  // AMDDATE Dec. 29, 2022
      EXPECT_EQ(imported.text_name, "PART" + part + ".TXT");
      EXPECT_EQ(imported.text[0].rfind("PART " + part + (sections ? "--" : " [RESERVED]"), 0), 0u)
          << imported.text[0];
      EXPECT_EQ(imported.sections, sections);
      // Every section heading, in the section list as in the text.
      std::size_t listed = 0;
      for (const std::string& line : imported.list) listed += line.rfind(part + ".", 0) == 0;
      EXPECT_EQ(listed, sections);
      ++parts;
    }
    EXPECT_EQ(parts, 31u);
  }
  // The two files differ only in en dashes, which both become hyphens.
  EXPECT_EQ(ImportOf(kData + "/ecfr/ECFR-title1-current-2024.xml", "8", std::nullopt).text,
            ImportOf(kData + "/ecfr/ECFR-title1-updated-2024.xml", "8", std::nullopt).text);
  Imported part51 = ImportOf(kData + "/ecfr/api-title-1-part-51-2026-08-11.xml", "", "2026-08-11");
  ExpectLayout(part51);
  EXPECT_EQ(part51.part, "51");
  EXPECT_EQ(part51.sections, 6u);
  EXPECT_EQ(part51.text[0], "PART 51--INCORPORATION BY REFERENCE");
}

// A document of a few lines, written to a scratch file.
class ScratchXml {
 public:
  explicit ScratchXml(const std::string& xml) {
    char name[] = "/tmp/kelpod-import-test-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    FILE* f = fdopen(fd, "wb");
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
  }
  ~ScratchXml() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string FailureOf(const std::string& xml, const std::string& part = "",
                      std::optional<std::string> date = "2026-11-05") {
  ScratchXml file(xml);
  try {
    Import(file.path(), ImportOptions{part, date});
  } catch (const ImportFailure& failure) {
    std::string all;
    for (const std::string& m : failure.messages) all += m + "\n";
    return all.substr(file.path().size());  // without the scratch name
  }
  return "(no failure)";
}

TEST(Import, RendersTheGuidesOtherElements) {
  ScratchXml file(
      "<DIV5 N=\"97\"><HEAD>PART 97</HEAD>\n"
      "<DIV8 N=\"97.1\"><HEAD>&#xA7; 97.1 Other elements.</HEAD>\n"
      "<XREF ID=\"1\" REFID=\"2\">Link to an amendment published at 91 FR 1405.</XREF>\n"
      "<HD1>A heading inside a section</HD1><P-DASH>Name</P-DASH><FP2-3>Indented item.</FP2-3>\n"
      "<EXTRACT><SCOL2><LI>Gallon gal</LI><LI>Meter m</LI></SCOL2>\n"
      "<P>Signed <HALFDASH/></P><EFTNT><FP-2><SU>2</SU><FTREF/> In place.</FP-2></EFTNT></EXTRACT>\n"
      "<BOXTXT><P>Boxed text.</P></BOXTXT>\n"
      "<LDRWK><FL-2>Application fee</FL-2><LDRFIG>$35</LDRFIG></LDRWK>\n"
      "<PARAUTH TYPE=\"N\">(47 U.S.C. 154)</PARAUTH>\n"
      "<EFFDNOT><HED>Effective Date Note:</HED><PSPACE>At 91 FR 1405 it was revised.</PSPACE>"
      "<REVTXT><P>Revised text.</P></REVTXT></EFFDNOT>\n"
      "<SECAUTH><HED>Authority:</HED><PSPACE>47 U.S.C. 303.</PSPACE></SECAUTH>\n"
      "<APPRO>Approved by OMB under 3060-0850.</APPRO></DIV8></DIV5>");
  const std::string text = Joined(Import(file.path(), {"", "2026-11-05"}).text);
  for (const char* rendered : {
           "\nLink to an amendment published at 91 FR 1405.\n", "\nA heading inside a section\n",
           "\nName\n", "\nIndented item.\n", "\n  Gallon gal\n\n  Meter m\n",
           "\n  Signed ______________________________\n", "\n  [2] In place.\n",
           "\nBoxed text.\n", "\nApplication fee ... $35\n", "\n(47 U.S.C. 154)\n",
           "\nEffective Date Note: At 91 FR 1405 it was revised.\n\nRevised text.\n",
           "\nAuthority: 47 U.S.C. 303.\n", "\nApproved by OMB under 3060-0850."}) {
    EXPECT_NE(text.find(rendered), std::string::npos) << rendered << "\n" << text;
  }
}

TEST(Import, RefusesWhatItCannotRenderAndSaysWhere) {
  const std::string head = "<?xml version=\"1.0\"?>\n<DIV5 N=\"97\" TYPE=\"PART\">\n<HEAD>PART 97</HEAD>\n";
  struct Case {
    std::string xml, part;
    std::optional<std::string> date;
    std::string message;  // what the failure must say
  };
  const std::vector<Case> cases = {
      {head + "<P>An asterism &#x2042; here.</P></DIV5>", "", "2026-11-05",
       ":4:16: the character U+2042 \"\xE2\x81\x82\" is not in kelpod-import's table"},
      {head + "<P>a&#x7F;b</P></DIV5>", "", "2026-11-05", ":4:5: the character U+007F is not in"},
      {head + "<P>one</P>\n<FOO>two</FOO></DIV5>", "", "2026-11-05",
       ":line 5: <FOO> is not an element kelpod-import knows; nothing was written"},
      {head + "<P>a <MATH>x</MATH></P></DIV5>", "", "2026-11-05",
       ":line 4: <MATH> cannot be written as text"},
      {head + "<P>text</P></DIV5>", "", std::nullopt,
       ": the document carries no date"},
      {head + "<P>text</P></DIV5>", "51", "2026-11-05",
       ":2:1: this document is of part 97, not of part 51"},
      {"<ECFR><AMDDATE>Jan. 2, 2026</AMDDATE><DIV5 N=\"96\"><HEAD>PART 96</HEAD></DIV5></ECFR>", "",
       std::nullopt, ": holds no part 97 (no DIV5 with N=\"97\")"},
      {head + "<P>unclosed</DIV5>", "", "2026-11-05", ": not well-formed XML: mismatched tag"},
      {head + "<DIV8 N=\"97.1\"><HEAD>97.1 One.</HEAD></DIV8><DIV8 N=\"97.1\"><HEAD>97.1 Again.</HEAD></DIV8></DIV5>",
       "", "2026-11-05", "a second heading 97.1 (the first is line 3)"},
  };
  for (const Case& c : cases) {
    std::string failure = FailureOf(c.xml, c.part, c.date);
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.xml << "\n" << failure;
  }
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

TEST(Import, RefusesHostileDocumentsWithTheirPlace) {
  const std::string head = "<DIV5 N=\"97\" TYPE=\"PART\">\n<HEAD>PART 97</HEAD>\n";
  const std::string entity_file = "<!DOCTYPE DIV5 [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {entity_file + head + "<P>&e;</P></DIV5>", ":1:16: a document type declaration"},
      {"<!DOCTYPE DIV5 SYSTEM \"http://example.org/x.dtd\">\n" + head + "<P>&e;</P></DIV5>",
       ":1:49: a document type declaration"},
      {head + "<P>an &undefined; entity</P></DIV5>", ":3:7: not well-formed XML: undefined entity"},
      {head + "<DIV8 N=\"97.1\"><HEAD>97.1 One.</HEAD><P>one</P></DIV8>\n"
              "<DIV8 N=\"97.3\" TYPE=\"SECTION\"><P>no heading</P></DIV8></DIV5>",
       ":line 4: <DIV8> has no heading (<HEAD>)"},
      {head + "<P>" + Repeated("<I>", 50000) + "x" + Repeated("</I>", 50000) + "</P></DIV5>",
       ":3:1: <I> is nested 101 elements deep, more than the 100"},
      {head + Repeated("<EXTRACT>", 100000) + Repeated("</EXTRACT>", 100000) + "</DIV5>",
       ":3:1: <EXTRACT> is nested 101 elements deep"},
      {head + "<TABLE><TR><TD colspan=\"2000000000\">x</TD></TR></TABLE></DIV5>",
       ":line 3: <TR> spans 1000000 columns, more than a line of 79 has room for"},
      {head + "<TABLE><TR>" + Repeated("<TD>x</TD>", 28) + "</TR></TABLE></DIV5>",
       ":line 3: <TR> spans 28 columns"},
      {head + "<P a=\"" + std::string(70000, 'a') + "\">x</P></DIV5>",
       ":3:1: <P> has an attribute a of 70000 bytes, more than 65536"},
      {head + "<P>" + std::string(1100000, 'a') + "</P></DIV5>",
       ":3:1: <P> holds more than 1 MiB of text in one piece"},
  };
  for (const auto& [xml, message] : cases) {
    std::string failure = FailureOf(xml);
    EXPECT_NE(failure.find(message), std::string::npos) << xml.substr(0, 200) << "\n" << failure;
  }
  // What fits is taken: 27 columns, 100 deep.
  EXPECT_EQ(FailureOf(head + "<TABLE><TR>" + Repeated("<TD>x</TD>", 27) + "</TR></TABLE></DIV5>"),
            "(no failure)");
  EXPECT_EQ(
      FailureOf(head + "<P>" + Repeated("<I>", 97) + "x" + Repeated("</I>", 97) + "</P></DIV5>"),
      "(no failure)");
}

// The 97.505 document's sections put in place of the sample's own, and
// the sample's text kept around them.
TEST(Import, ReplacesOnlyTheSectionsOfASectionDocument) {
  const std::vector<std::string> sample =
      TextLines(std::string(KELPOD_SOURCE_DIR) + "/sample/P97/PART97.TXT");
  std::vector<std::string> changed = sample;
  auto at = std::find_if(changed.begin(), changed.end(),
                         [](const std::string& l) { return l.rfind("97.505 ", 0) == 0; });
  ASSERT_NE(at, changed.end());
  *(at + 2) = "Words the sysop's old text had here.";
  ImportOptions options{"", "2026-10-01", &changed};
  Imported imported = Import(kData + "/ecfr/api-title-47-section-97.505-2026-10-01.xml", options);
  EXPECT_EQ(imported.scope, "section 97.505");
  EXPECT_EQ(imported.replaced, std::vector<std::string>{"97.505"});
  EXPECT_EQ(EntryWords(imported.text), EntryWords(sample));
  EXPECT_EQ(imported.text.size(), sample.size());
  EXPECT_EQ(imported.sections, 63u);

  Imported subpart = Import(kData + "/ecfr/api-title-47-part-97-subpart-F-2026-10-01.xml", options);
  EXPECT_EQ(subpart.scope, "subpart F");
  EXPECT_EQ(subpart.replaced.size(), 13u);
  EXPECT_EQ(subpart.text, imported.text);

  std::vector<std::string> without(changed.begin(), at);
  EXPECT_THROW(Import(kData + "/ecfr/api-title-47-section-97.505-2026-10-01.xml",
                      ImportOptions{"", "2026-10-01", &without}),
               ImportFailure);
  EXPECT_THROW(Import(kData + "/fixture-part97.xml", ImportOptions{"", "2026-10-01", &changed}),
               ImportFailure);
}

TEST(Import, WrapsSoThatNoBodyLineBeginsAHeading) {
  // 76 columns: "ab" still fits behind it, the word after it does not.
  const std::string filler(76, 'x'), shorter(70, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", {"aaa bbb ccc"}},
      {filler + " ab cd", {filler + " ab", "cd"}},
      {filler + " ab 97.107 rest", {filler, "ab 97.107 rest"}},
      {filler + " ab appendix 1", {filler, "ab appendix 1"}},
      {filler + " ab SUBPART B", {filler, "ab SUBPART B"}},
      {filler + " ab 97 m", {filler, "ab 97 m"}},
      {shorter + " ab 97.1 97.2 97.3", {shorter, "ab 97.1 97.2 97.3"}},  // carried twice
      {std::string(85, 'y'), {std::string(79, 'y'), std::string(6, 'y')}},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, 79), c.lines) << c.text;
}

TEST(Import, ListsWhatChangedSinceTheSysopsText) {
  // The 2025 text against the sample's of 2026-11-05: the changes of 90 FR
  // 57698 and 91 FR 1405, and the Authority note.
  std::vector<std::string> report =
      CompareTexts(TextLines(kData + "/part97-2025.txt"),
                   TextLines(std::string(KELPOD_SOURCE_DIR) + "/sample/P97/PART97.TXT"));
  const std::vector<std::string> expected = {
      "Added:",
      "  97.27-97.29 [Reserved]",
      "Removed:",
      "  97.27 FCC modification of station license grant.",
      "  97.29 Replacement license grant document.",
      "  APPENDIX 2 TO PART 97--VEC REGIONS",
      "Changed:",
      "  The part's notes before its first section (Authority, Source)",
      "  97.13 Restrictions on station location.",
      "  97.209 Earth station.",
      "  97.211 Space telecommand station.",
      "  97.301 Authorized frequency bands.",
      "  97.303 Frequency sharing requirements.",
      "  97.305 Authorized emission types.",
      "  97.307 Emission standards.",
      "  97.313 Transmitter power standards.",
      "  97.315 Certification of external RF power amplifiers.",
      "  97.521 VEC qualifications.",
  };
  EXPECT_EQ(report, expected);
  // A text rewrapped, nothing else: no change.
  EXPECT_EQ(CompareTexts({"97.1 A.", "one two", "three"}, {"97.1 A.", "one", "two three"}),
            std::vector<std::string>{"No section or appendix has changed."});
}

TEST(Import, DatesTheText) {
  EXPECT_EQ(IsoDate("Dec. 29, 2022(fm)\n"), "2022-12-29");
  EXPECT_EQ(IsoDate("Sept. 3, 2026"), "2026-09-03");
  EXPECT_EQ(IsoDate("soon"), std::nullopt);
  for (const char* good : {"2026-11-05", "2028-02-29", "2000-02-29", "2027-12-31"}) {
    EXPECT_TRUE(IsIsoDate(good)) << good;
  }
  for (const char* bad : {"2026-13-01", "2026-1-05", "05.11.2026", "", "2027-02-31", "2027-02-29",
                          "1900-02-29", "2026-04-31", "2026-00-10", "2026-01-00"}) {
    EXPECT_FALSE(IsIsoDate(bad)) << bad;
  }
  // Only a date of the importer's own form is replaced; every other byte
  // of the sysop's trailer is kept.
  const std::vector<std::pair<std::string, std::string>> trailers = {
      {"Part 97 as of 2026-11-05 (eCFR). 73.\r\nMail SYSOP.\r\n",
       "Part 97 as of 2027-01-02 (eCFR). 73.\r\nMail SYSOP.\r\n"},
      {"73 de the sysop.\n", "Part 97 as of 2027-01-02 (eCFR).\r\n73 de the sysop.\n"},
      {"Part 97 as of November 5, 2026, from the eCFR\r\n",
       "Part 97 as of 2027-01-02 (eCFR).\r\nPart 97 as of November 5, 2026, from the eCFR\r\n"},
      {"Part 97 as of 2026-11-050 and\r\n",
       "Part 97 as of 2027-01-02 (eCFR).\r\nPart 97 as of 2026-11-050 and\r\n"},
      {"Part 97 as of 20261105, Part 97 as of 2026-11-05.",
       "Part 97 as of 20261105, Part 97 as of 2027-01-02."},
      {"", "Part 97 as of 2027-01-02 (eCFR).\r\n"},
  };
  for (const auto& [before, after] : trailers) {
    EXPECT_EQ(DatedTrailer(before, "97", "2027-01-02"), after) << before;
  }
}

}  // namespace
}  // namespace kelpod::import
