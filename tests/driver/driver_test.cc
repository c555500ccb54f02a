// The driver on the in-memory host: which answer a request gets, the
// configuration's two values, and how each way of ending a run leaves the
// files and the console.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/run_state.h"
#include "driver/dispatch.h"
#include "driver/startup.h"
#include "support/memory_host.h"
#include "support/memory_run.h"
#include "support/raised.h"
#include "support/recording_console.h"

namespace kelpod {
namespace {

// Pins how word and argument decide together: "?" takes an argument and still gives help, while
// "H" with one gets kWhat. A numeric word is a look-up only above zero, so .5 passes and 0 and -5
// do not.
TEST(Dispatch, ChoosesByTheWordAndItsArgument) {
  struct Row {
    const char* word;
    const char* argument;
    Answer answer;
  } rows[] = {
      {"", "", Answer::kWhat},        {"?", "ANY", Answer::kHelp},    {"H", "", Answer::kHelp},
      {"H", "X", Answer::kWhat},      {"I", "X", Answer::kInformation}, {"S", "", Answer::kLookup},
      {"A", "1", Answer::kLookup},    {"97.119", "", Answer::kLookup}, {".5", "", Answer::kLookup},
      {"0", "", Answer::kWhat},       {"-5", "", Answer::kWhat},      {"X", "", Answer::kWhat},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChooseAnswer(row.word, row.argument), row.answer) << row.word << " " << row.argument;
  }
}

TEST(StartUp, ReadsTheTwoValuesOfTheConfiguration) {
  // The second row shows the reading rules at once: empty lines are skipped, outer spaces dropped,
  // letters raised to upper case, and text after the second value ignored. A line of spaces is not
  // skipped like an empty one; it counts as a value.
  struct Row {
    std::string config;
    std::string directory;
    std::string file;
    // 0 means that nothing is raised, so rows that succeed leave it out.
    int failure = 0;
  } rows[] = {
      {"P97\\\r\nPART97.TXT\r\n", "P97\\", "PART97.TXT"},
      {"\r\n\r\n p97/ \r\n\r\n part97.txt\r\nignored\r\n", "P97/", "PART97.TXT"},
      {"   \r\nPART97.TXT", "", "PART97.TXT"},  // spaces only: the empty value
      {"\tP97\t\r\nX\r\n", "\tP97\t", "X"},     // a tab stays
      {"P97\\\r\n", "", "", kInputPastEndOfFile},
      {"", "", "", kInputPastEndOfFile},
  };
  for (const Row& row : rows) {
    // PrintToString escapes the control characters, which keeps line breaks and tabs readable in a
    // failure message.
    SCOPED_TRACE(testing::PrintToString(row.config));
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", row.config);
    RecordingConsole console;
    RunState run(host, console);
    const char* argv[] = {"kelpod", "@ABC", "*?"};
    std::optional<int> ended;
    EXPECT_EQ(RaisedNumber([&] { ended = StartUp(run, 3, argv); }), row.failure);
    // A failed start has no values to compare: the row with only a directory line expects "" there
    // merely as a filler.
    if (row.failure != 0) continue;
    // An empty result means that start-up did not end the run, so dispatch may follow.
    EXPECT_EQ(ended, std::nullopt);
    EXPECT_EQ(run.DatabaseDirectory, row.directory);
    EXPECT_EQ(run.DatabaseFileName, row.file);
    EXPECT_EQ(run.LastFileOpened, "KELPOD.CFG");
    EXPECT_EQ(host.open_handles(), 0u) << "dispatched with no file open";
  }
}

const std::string kOld = "an old reply\r\n";
const std::string kSetup = "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n";
const std::string kWhat = CrLfLines({"*** What?", "97 ? for help"});

// Compares status, console and reply file together, since an ending can be right in one and wrong
// in another. The trailing fields of each row are what the run must leave behind.
TEST(Run, EndsAsEachPathSays) {
  struct Row {
    const char* why;
    std::vector<std::string> words;
    bool config = true;
    bool read_only_stale = false;
    int status;
    std::string out;
    std::optional<std::string> reply;  // ABC.OUT afterwards
  } rows[] = {
      {"the silent exit still removes the stale reply", {"@ABC", "X"}, true, false, 0, "", std::nullopt},
      {"no configuration: the setup message", {"@ABC", "*X"}, false, false, 0, kSetup, std::nullopt},
      {"\"What?\"", {"@ABC", "*X"}, true, false, 0, "", kWhat},
      {"\"What?\" for H with an argument", {"@abc", "*h", "x"}, true, false, 0, "", kWhat},
      {"a read-only stale reply stays, untrapped", {"@ABC", "*X"}, true, true, 255,
       "\r\nPath/File access error in line No line number in module KELPOD   at address 0000:0000\r\n", kOld},
      {"a user name with a directory part, untrapped", {"@P97/ABC", "*X"}, true, false, 255,
       "\r\nBad file name in line No line number in module KELPOD   at address 0000:0000\r\n", kOld},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MemoryHost host;
    if (row.config) host.AddFile("/BBS/KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
    // Every row starts with a stale reply, so its removal, replacement or survival can be told
    // apart.
    host.AddFile("/BBS/ABC.OUT", kOld);
    if (row.read_only_stale) host.SetReadOnly("/BBS/ABC.OUT");
    MemoryRun run = RunOnHost(host, row.words);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    // A missing file becomes nullopt, which keeps "removed" distinct from "present but empty".
    EXPECT_EQ(host.Exists("/BBS/ABC.OUT") ? std::optional(host.Bytes("/BBS/ABC.OUT")) : std::nullopt, row.reply);
    // Holds for the two rows with status 255 as well: an untrapped failure leaves no record.
    EXPECT_FALSE(host.Exists("/BBS/ERROR.LOG"));
    EXPECT_EQ(host.open_handles(), 0u);
  }
}

TEST(Run, TheInformationNoticeHasThirteenLinesAndNoBanner) {
  MemoryHost host;
  host.AddFile("/BBS/KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
  MemoryRun run = RunOnHost(host, {"@ABC", "*I", "whatever"});
  EXPECT_EQ(run.status, 0);
  std::string notice = host.Bytes("/BBS/ABC.OUT");
  std::vector<std::string> lines;
  // Each pass cuts one line and steps over its two-byte break. Text after the last break would not
  // be counted, so 13 means thirteen ended lines.
  for (std::size_t at = 0, end; (end = notice.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(notice.substr(at, end - at));
  }
  // Must stop the test on a mismatch, because the checks below index up to 12.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[12], "For operating instructions use the command 97 ?");
  EXPECT_EQ(notice.find("Kelpod V2.13A"), std::string::npos);
}

}  // namespace
}  // namespace kelpod
