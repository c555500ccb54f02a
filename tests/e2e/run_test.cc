// Whole runs: how each one ends, what the configuration file may look like,
// and which reply each kind of request gets.

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

// Just two sections, so each look-up has one right answer. A section runs from its heading to the
// next heading, and the last one to the end of the text.
const std::string kRules = Lines({
    "97.5 Station license required.",
    "Body of 97.5.",
    "97.119 Station identification.",
    "Body of 97.119.",
});

// The base tree, which cases extend or override through With. It holds no section list, yet the
// SUBPART row expects both headings, so they must come from the regulation text.
const std::map<std::string, std::string> kSysopFiles = {
    {"KELPOD.CFG", kConfig},
    {"P97/PART97.TXT", kRules},
    {"P97/KELPOD.REP", "Help line.\r\n"},
    {"P97/KELPOD.TRL", "Trailer line.\r\n"},
};

// Here the empty line stands after the trailer. In the look-up replies it stands before the
// trailer, so the two endings can't share one constant.
const std::string kHelpReply = Lines({"Help line.", "Trailer line.", "", kBanner});
const std::string kWhatReply = Lines({"*** What?", "97 ? for help"});
// Ends with an empty line, so the section heading can be appended directly. Only replies that
// found a section open with it.
const std::string kFoundNotice = Lines({
    "The following information may have been updated recently, to be sure",
    "You may wish to check official FCC records",
    "",
});
const std::string kSection5Reply =
    kFoundNotice + Lines({"97.5 Station license required.", "Body of 97.5.", "",
                          "Trailer line.", kBanner});
// Starts with a bell and keeps a space before its CR LF. The case that expects it sets no status,
// unlike those that expect an untrapped report.
const std::string kSetupMessage =
    "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n";

TEST(Run, EndsAsEachPathSays) {
  // Put in place before a run, it lets a deletion show as nullopt. Doubled it is 28 bytes against
  // the 26 of the What? reply, so a reply written over it without truncation would leave two old
  // bytes behind.
  const std::string stale = "an old reply\r\n";
  // Some cases sit right at a limit. A Ctrl-Z followed by 128 bytes is 129 from the end and stays;
  // followed by 127 it is 128 from the end, and the record overwrites it. The long request is 4 +
  // 1 + 5 + 1 + 32760 = 32771 bytes with its joining spaces, past 32767, and fails before the
  // stale reply is deleted. 40000 doesn't fit the 16-bit integer that a % mark asks for.
  const std::vector<Case> cases = {
      {.name = "no star: silent exit, the stale reply is gone all the same",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}}),
       .args = {"@ABC"},
       .after = {{"ABC.OUT", std::nullopt}}},
      {.name = "no at sign: silent exit, LO.OUT is gone",
       .files = With(kSysopFiles, {{"LO.OUT", stale}}),
       .args = {"*S", "97.119"},
       .after = {{"LO.OUT", std::nullopt}}},
      {.name = "empty request line",
       .files = With(kSysopFiles, {{"LO.OUT", stale}}),
       .args = {},
       .after = {{"LO.OUT", std::nullopt}}},
      {.name = "no KELPOD.CFG: bell and setup message, no reply",
       .files = {{"ABC.OUT", stale}, {"P97/PART97.TXT", kRules}},
       .args = {"@ABC", "*97.119"},
       .out = kSetupMessage,
       .after = {{"ABC.OUT", std::nullopt}}},
      {.name = "one-line configuration",
       .files = {{"KELPOD.CFG", "P97/\r\n"}, {"ABC.OUT", stale}},
       .args = {"@ABC", "*97.119"},
       .out = UntrappedReport("Input past end of file"),
       .status = 255,
       .after = {{"ABC.OUT", std::nullopt}}},
      {.name = "empty configuration",
       .files = {{"KELPOD.CFG", ""}},
       .args = {"@ABC", "*?"},
       .out = UntrappedReport("Input past end of file"),
       .status = 255},
      {.name = "nine-character name fails in the stale reply step",
       .files = kSysopFiles,
       .args = {"@ABCDEFGHI", "*?"},
       .out = UntrappedReport("Bad file name"),
       .status = 255},
      {.name = "a name with a directory part never reaches that directory",
       .files = With(kSysopFiles, {{"SUB/X.OUT", stale}}),
       .args = {"@SUB/X", "*?"},
       .out = UntrappedReport("Bad file name"),
       .status = 255},
      {.name = "read-only stale reply stays",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}}),
       .read_only = {"ABC.OUT"},
       .args = {"@ABC", "*?"},
       .out = UntrappedReport("Path/File access error"),
       .status = 255},
      {.name = "1E999 overflows after the stale reply is gone",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}}),
       .args = {"@ABC", "*1E999"},
       .out = UntrappedReport("Overflow"),
       .status = 255,
       .after = {{"ABC.OUT", std::nullopt}}},
      {.name = "a whole number too big for its % mark",
       .files = kSysopFiles,
       .args = {"@ABC", "*40000%"},
       .out = UntrappedReport("Type mismatch"),
       .status = 255},
      {.name = "no space: the What? reply to ABC*S.OUT fails under the trap",
       .files = kSysopFiles,
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "KELPOD.CFG")}}},
      {.name = "a wildcard name deletes no other file",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}, {"ABX.OUT", stale}}),
       .args = {"@AB?", "*XYZ"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "KELPOD.CFG")}}},
      {.name = "the What? reply into a directory",
       .files = With(kSysopFiles, {{"ABC.OUT/", ""}}),
       .args = {"@ABC", "*XYZ"},
       .out = ScreenReport(75, "Path/File access error"),
       .after = {{"ERROR.LOG", LogRecord(75, "KELPOD.CFG")}}},
      {.name = "two failing runs leave two records",
       .files = kSysopFiles,
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "KELPOD.CFG") + LogRecord(64, "KELPOD.CFG")}},
       .runs = 2},
      {.name = "a log ending in Ctrl-Z is written on from the Ctrl-Z",
       .files = With(kSysopFiles, {{"ERROR.LOG", "Old record.\r\n\x1a\x1a tail"}}),
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", "Old record.\r\n" + LogRecord(64, "KELPOD.CFG")}}},
      {.name = "a Ctrl-Z further than 128 bytes from the end stays",
       .files = With(kSysopFiles, {{"ERROR.LOG", "\x1a" + std::string(128, 'x')}}),
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG",
                  "\x1a" + std::string(128, 'x') + LogRecord(64, "KELPOD.CFG")}}},
      {.name = "a Ctrl-Z 128 bytes from the end is written over",
       .files = With(kSysopFiles, {{"ERROR.LOG", "\x1a" + std::string(127, 'x')}}),
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "KELPOD.CFG")}}},
      {.name = "a read-only log loses the record and fails the run",
       .files = With(kSysopFiles, {{"ERROR.LOG", "Old record.\r\n"}}),
       .read_only = {"ERROR.LOG"},
       .args = {"@ABC*S"},
       .out = ScreenReport(64, "Bad file name") + UntrappedReport("Path/File access error"),
       .status = 255},
      {.name = "information notice, lower case request",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}}),
       .args = {"@abc", "*i"},
       .after = {{"ABC.OUT", kInformationNotice}}},
      {.name = "What? reply replaces the stale reply",
       .files = With(kSysopFiles, {{"ABC.OUT", stale + stale}}),
       .args = {"@ABC", "*XYZ"},
       .after = {{"ABC.OUT", kWhatReply}}},
      {.name = "a stale reply stored in lower case is found and replaced",
       .files = With(kSysopFiles, {{"abc.out", stale}}),
       .args = {"@ABC", "*XYZ"},
       .after = {{"abc.out", std::nullopt}, {"ABC.OUT", kWhatReply}}},
      {.name = "a request line past 32,767 bytes deletes nothing",
       .files = With(kSysopFiles, {{"ABC.OUT", stale}}),
       .args = {"@ABC", "*97.5", std::string(32760, 'X')},
       .out = UntrappedReport("Illegal function call"),
       .status = 255},
      {.name = "help",
       .files = kSysopFiles,
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", kHelpReply}}},
      {.name = "look-up",
       .files = kSysopFiles,
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", kSection5Reply}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// Empty lines are skipped and spaces around a value are dropped, but a tab is kept. Running out of
// input before the second value ends in the untrapped report, while a bad data file name made from
// the two values is met under the trap and logged.
TEST(Run, ReadsTheTwoValuesOfTheConfiguration) {
  const std::string found = kSection5Reply;
  // Swaps KELPOD.CFG alone and keeps the data files under P97/. The case with an empty directory
  // can't use it, since its files must lie in the working directory.
  auto with_config = [](const std::string& config) {
    return With(kSysopFiles, {{"KELPOD.CFG", config}});
  };
  // The failing cases trace like this. Ctrl-Z ends the text, so after "P97/" no second value is
  // left. With bare line feeds the whole file is one line, which again gives one value. The tab
  // ends up inside the joined name, and the log quotes it unchanged.
  const std::vector<Case> cases = {
      {.name = "empty lines before and between the values",
       .files = with_config("\r\n\r\nP97/\r\n\r\n\r\nPART97.TXT\r\n"),
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", found}}},
      {.name = "lower case and spaces around the values",
       .files = with_config("  p97/  \r\n part97.txt   \r\n"),
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", found}}},
      {.name = "further lines are never read; a last line without its end",
       .files = with_config("P97/\r\nPART97.TXT\r\nELSEWHERE/\r\nOTHER.TXT"),
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", found}}},
      {.name = "second value without a line end",
       .files = with_config("P97/\r\nPART97.TXT"),
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", found}}},
      {.name = "a line of spaces is an empty directory: the working directory",
       .files = {{"KELPOD.CFG", "   \r\nPART97.TXT\r\n"},
                 {"PART97.TXT", kRules},
                 {"KELPOD.TRL", "Trailer line.\r\n"}},
       .args = {"@ABC", "*97.5"},
       .after = {{"ABC.OUT", found}}},
      {.name = "a tab at the end stays in the value",
       .files = with_config("P97/\t\r\nPART97.TXT\r\n"),
       .args = {"@ABC", "*97.5"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ERROR.LOG", LogRecord(64, "P97/\tPART97.TXT")}}},
      {.name = "a Ctrl-Z before the second value",
       .files = with_config("P97/\r\n\x1aPART97.TXT\r\n"),
       .args = {"@ABC", "*97.5"},
       .out = UntrappedReport("Input past end of file"),
       .status = 255},
      {.name = "line feeds alone end no line",
       .files = with_config("P97/\nPART97.TXT\n"),
       .args = {"@ABC", "*97.5"},
       .out = UntrappedReport("Input past end of file"),
       .status = 255},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(Run, DispatchesEachKindOfRequest) {
  // No output or status field, because each row here is a run that writes its reply and reports no
  // failure.
  struct Row {
    std::vector<std::string> args;
    std::string reply_name;
    std::string reply;
  };
  const std::string section119 =
      kFoundNotice + Lines({"97.119 Station identification.", "Body of 97.119.", "",
                            "Trailer line.", kBanner});
  // Lists the headings in the order of the regulation text, without the found notice.
  const std::string sections =
      Lines({"Sections available in resident Part 97 database are:",
             "97.5 Station license required.", "97.119 Station identification.", "",
             "Trailer line.", kBanner});
  // Near pairs mark the borders between kinds: "*? X" is still help but "*H X" is not, while "*I
  // X" is still the notice. ".5" and "119" find 97.5 and 97.119 without the part number. A second
  // star or at sign drops out, so "*9*7.5" reads as 97.5 and "@ABC@X" replies in ABCX.OUT. An at
  // sign with no name after it, or one that comes after the star, leaves the reply in LO.OUT.
  const std::vector<Row> rows = {
      {{"@ABC", "*?"}, "ABC.OUT", kHelpReply},
      {{"@ABC", "*?", "X"}, "ABC.OUT", kHelpReply},
      {{"@ABC", "*H"}, "ABC.OUT", kHelpReply},
      {{"@ABC", "*HELP"}, "ABC.OUT", kHelpReply},
      {{"@ABC", "*H", "X"}, "ABC.OUT", kWhatReply},
      {{"@ABC", "*I", "X"}, "ABC.OUT", kInformationNotice},
      {{"@ABC", "*INFO"}, "ABC.OUT", kInformationNotice},
      {{"@ABC", "*", "S"}, "ABC.OUT", kWhatReply},
      {{"@ABC", "*0"}, "ABC.OUT", kWhatReply},
      {{"@ABC", "*-5"}, "ABC.OUT", kWhatReply},
      {{"@ABC", "*XYZ"}, "ABC.OUT", kWhatReply},
      {{"@ABC", "*.5"}, "ABC.OUT", kSection5Reply},
      {{"@ABC", "*97.119"}, "ABC.OUT", section119},
      {{"@ABC", "*119"}, "ABC.OUT", section119},
      {{"@ABC", "*9*7.5"}, "ABC.OUT", kSection5Reply},
      {{"@ABC", "*SUBPART", "97.5"}, "ABC.OUT", sections},
      {{"GO", "*I", "@ABC"}, "LO.OUT", kInformationNotice},
      {{"*I", "@ABC"}, "LO.OUT", kWhatReply},
      {{"@", "*?"}, "LO.OUT", kHelpReply},
      {{"@ABC@X", "*XYZ"}, "ABCX.OUT", kWhatReply},
  };
  for (const Row& row : rows) {
    // The request words serve as the case name, so a failing row can be told from the others
    // without a text of its own.
    std::string name;
    for (const std::string& word : row.args) name += word + " ";
    RunCase({.name = name,
             .files = kSysopFiles,
             .args = row.args,
             .after = {{row.reply_name, row.reply}}});
  }
}

}  // namespace
}  // namespace kelpod::e2e
