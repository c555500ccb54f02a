// The help reply: the sysop's help text and trailer, the missing-help reply,
// and the failures on its way with the file that the log names.

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

// The help text's last line has no line end; the reply gives it one.
const std::map<std::string, std::string> kFiles = {
    {"KELPOD.CFG", kConfig},
    {"P97/KELPOD.REP", "Help one.\r\nHelp two."},
    {"P97/KELPOD.TRL", "Trailer one.\r\n"},
};

// The whole reply when KELPOD.REP is absent: the trailer text is left out even if the sysop has a
// trailer, so the same three lines serve the cases with and without KELPOD.TRL.
const std::string kMissingHelp = Lines({
    "The information file has not been provided by the sysop at this time",
    "",
    kBanner,
});

// These rows leave `out` and `status` at their defaults, so each run must print nothing and exit
// with 0. RunCase also compares every file not named in `after`, so a help text or trailer that
// the program rewrote would fail the row.
TEST(Help, CopiesTheHelpTextAndTheTrailer) {
  // A reply is help, trailer, an empty line, then the banner. Reading stops at a Ctrl-Z: "Help
  // one.\r\n\x1aHidden." gives only "Help one.". In these literals the letter after \x1a must not
  // be a hexadecimal digit, or the compiler takes it into the escape. The directory value is put
  // before the file name as it stands, so "X" leads to XKELPOD.REP. A missing trailer is made with
  // zero bytes, whether or not there is a help text.
  const std::vector<Case> cases = {
      {.name = "help and trailer",
       .files = kFiles,
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Help one.", "Help two.", "Trailer one.", "", kBanner})}}},
      {.name = "empty help",
       .files = With(kFiles, {{"P97/KELPOD.REP", ""}}),
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Trailer one.", "", kBanner})}}},
      {.name = "the help text ends at a Ctrl-Z",
       .files = With(kFiles, {{"P97/KELPOD.REP", "Help one.\r\n\x1aHidden.\r\n"}}),
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Help one.", "Trailer one.", "", kBanner})}}},
      {.name = "a trailer ending in Ctrl-Z is left as it is",
       .files = With(kFiles, {{"P97/KELPOD.TRL", "Trailer one.\r\n\x1aold"}}),
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Help one.", "Help two.", "Trailer one.", "", kBanner})}}},
      {.name = "no trailer: it is made, empty",
       .files = Without(kFiles, "P97/KELPOD.TRL"),
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Help one.", "Help two.", "", kBanner})},
                 {"P97/KELPOD.TRL", ""}}},
      {.name = "no help: three lines, no trailer text",
       .files = Without(kFiles, "P97/KELPOD.REP"),
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", kMissingHelp}}},
      {.name = "no help and no trailer: the trailer is made all the same",
       .files = {{"KELPOD.CFG", kConfig}, {"P97/", ""}},
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", kMissingHelp}, {"P97/KELPOD.TRL", ""}}},
      {.name = "an empty directory value: the working directory",
       .files = {{"KELPOD.CFG", "  \r\nPART97.TXT\r\n"},
                 {"KELPOD.REP", "Help one.\r\n"},
                 {"KELPOD.TRL", "Trailer one.\r\n"}},
       .args = {"@ABC", "*H"},
       .after = {{"ABC.OUT", Lines({"Help one.", "Trailer one.", "", kBanner})}}},
      {.name = "a directory without its separator joins to the name: help found",
       .files = {{"KELPOD.CFG", "X\r\nPART97.TXT\r\n"},
                 {"XKELPOD.REP", "Help X.\r\n"},
                 {"XKELPOD.TRL", "Trailer X.\r\n"}},
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", Lines({"Help X.", "Trailer X.", "", kBanner})}}},
      {.name = "a directory without its separator joins to the name: no help",
       .files = {{"KELPOD.CFG", "X\r\nPART97.TXT\r\n"}},
       .args = {"@ABC", "*?"},
       .after = {{"ABC.OUT", kMissingHelp}, {"XKELPOD.TRL", ""}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// A trapped failure still exits with 0, so only the screen report and ERROR.LOG tell it apart from
// success. Where the trailer cannot be opened, the reply is expected to exist but be empty: an
// "old" reply has lost its text, and no help text has reached the new one.
TEST(Help, FailsUnderTheTrapWithTheFileInHand) {
  // Longer than the limit; the second also longer than any write buffer.
  std::string long_help, longer_help;
  // Each line is 98 letters plus CR LF, 100 bytes, so this text has 3000 bytes and the cut at 1000
  // falls right after the tenth line. The letter changes from line to line, so a lost or repeated
  // line shows in the comparison.
  for (int line = 0; line < 30; ++line) long_help += std::string(98, 'a' + line % 26) + "\r\n";
  // 70,000 bytes, so that the limit is met in the middle of copying and not just when a last
  // buffer is written out. The first 1000 bytes must survive in both cases.
  for (int line = 0; line < 700; ++line) longer_help += std::string(98, 'a' + line % 26) + "\r\n";
  // The log names the file in hand when the run failed: the trailer when it cannot be opened, the
  // reply when that cannot be made, the help text when the disk fills during the copy. P97KELPOD
  // has nine characters before the dot, one more than a name may hold, hence error 64; XKELPOD
  // above has seven and passes. The file size limit of 1000 still leaves room for the log record,
  // which is under 200 bytes.
  const std::vector<Case> cases = {
      {.name = "the data directory is missing",
       .files = {{"KELPOD.CFG", "NODIR/\r\nPART97.TXT\r\n"}, {"ABC.OUT", "old"}},
       .args = {"@ABC", "*?"},
       .out = ScreenReport(76, "Path not found"),
       .after = {{"ABC.OUT", ""}, {"ERROR.LOG", LogRecord(76, "NODIR/KELPOD.TRL")}}},
      {.name = "P97 without its separator: P97KELPOD.TRL is a bad name",
       .files = With(kFiles, {{"KELPOD.CFG", "P97\r\nPART97.TXT\r\n"}}),
       .args = {"@ABC", "*?"},
       .out = ScreenReport(64, "Bad file name"),
       .after = {{"ABC.OUT", ""}, {"ERROR.LOG", LogRecord(64, "P97KELPOD.TRL")}}},
      {.name = "read-only trailer",
       .files = kFiles,
       .read_only = {"P97/KELPOD.TRL"},
       .args = {"@ABC", "*?"},
       .out = ScreenReport(75, "Path/File access error"),
       .after = {{"ABC.OUT", ""}, {"ERROR.LOG", LogRecord(75, "P97/KELPOD.TRL")}}},
      {.name = "read-only trailer, no help",
       .files = Without(kFiles, "P97/KELPOD.REP"),
       .read_only = {"P97/KELPOD.TRL"},
       .args = {"@ABC", "*?"},
       .out = ScreenReport(75, "Path/File access error"),
       .after = {{"ABC.OUT", ""}, {"ERROR.LOG", LogRecord(75, "P97/KELPOD.TRL")}}},
      {.name = "the reply cannot be made",
       .files = With(kFiles, {{"ABC.OUT/", ""}}),
       .args = {"@ABC", "*?"},
       .out = ScreenReport(75, "Path/File access error"),
       .after = {{"ERROR.LOG", LogRecord(75, "ABC.OUT")}}},
      {.name = "the disk fills while the help text is copied",
       .files = With(kFiles, {{"P97/KELPOD.REP", long_help}}),
       .args = {"@ABC", "*?"},
       .out = ScreenReport(61, "Disk full"),
       .after = {{"ABC.OUT", long_help.substr(0, 1000)},
                 {"ERROR.LOG", LogRecord(61, "P97/KELPOD.REP")}},
       .limits = {.file_size = 1000}},
      {.name = "the disk fills while a long help text is copied",
       .files = With(kFiles, {{"P97/KELPOD.REP", longer_help}}),
       .args = {"@ABC", "*?"},
       .out = ScreenReport(61, "Disk full"),
       .after = {{"ABC.OUT", longer_help.substr(0, 1000)},
                 {"ERROR.LOG", LogRecord(61, "P97/KELPOD.REP")}},
       .limits = {.file_size = 1000}},
  };
  for (const Case& c : cases) RunCase(c);
}

}  // namespace
}  // namespace kelpod::e2e
