// The help reply on the in-memory host: what it copies, the trailer it
// makes, and the file it names when it fails.

#include "help/answer_help.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/memory_host.h"
#include "support/memory_run.h"

namespace kelpod {
namespace {

// Carries its own CR LF, so it is appended after CrLfLines and not passed through it.
const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";
// This reply has no trailer text, even when a trailer file exists.
const std::string kMissing = CrLfLines({"The information file has not been provided by the sysop at this time", ""}) + kBanner;

// The reply ends each copied line with CR LF, even where the source lacks it, and stops at Ctrl-Z:
// "One", "Two", and nothing of "Never".
TEST(AnswerHelp, CopiesTheHelpTextAndTheTrailer) {
  // For both files nullopt means not created and "" means present but empty. The reply differs
  // between the two for the help text.
  struct Row {
    const char* why;
    std::string directory;  // as configured
    std::optional<std::string> help;
    std::optional<std::string> trailer;
    std::string reply;
  } rows[] = {
      {"both", "P97/", "Help.\r\n", "73\r\n", "Help.\r\n73\r\n\r\n" + kBanner},
      {"an empty help text", "P97/", "", "73\r\n", "73\r\n\r\n" + kBanner},
      {"a last line without its end, and a Ctrl-Z", "P97/", "One\r\nTwo\x1aNever", "73", "One\r\nTwo\r\n73\r\n\r\n" + kBanner},
      {"no trailer: made empty", "P97/", "Help.\r\n", std::nullopt, "Help.\r\n\r\n" + kBanner},
      {"no help text: no trailer text either", "P97/", std::nullopt, "73\r\n", kMissing},
      {"the working directory", "  ", "Help.\r\n", "73\r\n", "Help.\r\n73\r\n\r\n" + kBanner},
      {"a prefix without a separator: joined names", "P", std::nullopt, "73\r\n", kMissing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", row.directory + "\r\nPART97.TXT\r\n");
    // Two spaces configure an empty directory, so the data files go beside KELPOD.CFG.
    std::string at = row.directory == "  " ? "/BBS/" : "/BBS/P97/";
    host.AddDirectory("/BBS/P97");
    if (row.help) host.AddFile(at + "KELPOD.REP", *row.help);
    if (row.trailer) host.AddFile(at + "KELPOD.TRL", *row.trailer);
    MemoryRun run = RunOnHost(host, {"@ABC", "*?"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(host.Bytes("/BBS/ABC.OUT"), row.reply);
    // "P" joins straight onto the file name, so the trailer is made in /BBS and the one under P97
    // is never read.
    if (row.directory == "P") {
      EXPECT_EQ(host.Bytes("/BBS/PKELPOD.TRL"), "") << "made under the joined name";
    } else {
      // An absent trailer must exist and be empty afterwards. An existing one keeps its bytes, so
      // "73" gains no line end in the file.
      EXPECT_EQ(host.Bytes(at + "KELPOD.TRL"), row.trailer.value_or(""));
    }
    EXPECT_EQ(host.open_handles(), 0u);
  }
}

// Each failure is trapped, so the status stays 0. With NODIR/ the log names the trailer and not
// the help text, which shows that the trailer is handled first.
TEST(AnswerHelp, FailsWithTheFileOfTheStepInHand) {
  struct Row {
    const char* why;
    std::string directory;
    bool read_only_trailer;
    int number;
    std::string last_file;
  } rows[] = {
      {"a missing data directory", "NODIR/", false, 76, "NODIR/KELPOD.TRL"},
      {"a read-only trailer", "P97/", true, 75, "P97/KELPOD.TRL"},
      // P97KELPOD.TRL has nine characters before its dot.
      {"a directory without its separator", "P97", false, 64, "P97KELPOD.TRL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", row.directory + "\r\nPART97.TXT\r\n");
    host.AddFile("/BBS/P97/KELPOD.REP", "Help.\r\n");
    host.AddFile("/BBS/P97/KELPOD.TRL", "73\r\n");
    // Error 75 on this row shows that even an existing trailer is opened for writing.
    if (row.read_only_trailer) host.SetReadOnly("/BBS/P97/KELPOD.TRL");
    MemoryRun run = RunOnHost(host, {"@ABC", "*?"});
    EXPECT_EQ(run.status, 0);
    // Comparing the whole log also proves that the run left exactly one record.
    EXPECT_EQ(host.Bytes("/BBS/ERROR.LOG"),
              CrLfLines({"*** Kelpod *** Execution error # " + std::to_string(row.number), "", "",
                         "Last file opened " + row.last_file, std::string(66, '-')}));
    // Empty, not absent: the reply file is created before the trailer step fails, and no help line
    // has been copied yet.
    EXPECT_EQ(host.Bytes("/BBS/ABC.OUT"), "") << "the reply was begun";
  }
}

}  // namespace
}  // namespace kelpod
