// kelpod, kelpod-check and kelpod-import on one working directory that holds
// two spellings of each name: all three mean the same file by each name,
// the one kelpod answers from. Every file the rule passes over is broken,
// so that a program that took one would be seen to.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/run_binary.h"

namespace kelpod {
namespace {

const std::string kData = KELPOD_TOOLS_DATA;
const std::string kSample = std::string(KELPOD_SOURCE_DIR) + "/sample";

TEST(Spellings, KelpodItsCheckAndItsImportMeanTheSameFile) {
  ScratchTree tree;
  // Of two spellings that match only without regard to case, the least in
  // byte order is meant ("K" before "k"); an exact spelling wins.
  tree.Put("Kelpod.cfg", FileBytes(kSample + "/KELPOD.CFG"));  // P97/ and PART97.TXT
  tree.Put("kelpod.CFG", "Q97/\r\nPART97.TXT\r\n");
  for (const char* name : {"PART97.TXT", "KELPOD.SEC", "KELPOD.REP", "KELPOD.TRL"}) {
    tree.Put(std::string("p97/") + name, FileBytes(kSample + "/P97/" + name));
  }
  tree.Put("P97/Part97.TXT", FileBytes(kSample + "/P97/PART97.TXT"));
  tree.Put("P97/Kelpod.Sec", FileBytes(kSample + "/P97/KELPOD.SEC"));
  tree.Put("P97/Kelpod.REP", "The sysop's help.\r\n");
  tree.Put("P97/KELPOD.TRL", "Part 97 as of 2025-01-02 (eCFR). 73.\r\n");
  const std::map<std::string, std::string> passed_over = {
      {"P97/part97.txt", "97.1 Passed over.\r\n"},
      {"P97/kelpod.sec", "97.1 Passed over.\r\n"},
      {"P97/kelpod.rep", "Passed over.\r\n"},
      {"P97/Kelpod.trl", "Passed over.\r\n"},
  };
  for (const auto& [name, bytes] : passed_over) tree.Put(name, bytes);
  // The log kelpod writes is writable; the one it passes over is not.
  tree.Put("Error.log", "");
  tree.Put("error.LOG", "");
  tree.MakeReadOnly("error.LOG");

  RunResult imported = RunIn(KELPOD_IMPORT_BINARY, tree.path(),
                             {"--date", "2026-11-05", "--trailer", "-o", "P97",
                              kData + "/fixture-part97.xml"});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out,
            "kelpod-import: Part 97 as of 2026-11-05: 4 sections, 2 subparts, 1 appendix; wrote "
            "P97/Part97.TXT and P97/Kelpod.Sec and set the date in KELPOD.TRL\n");
  const std::string trailer = "Part 97 as of 2026-11-05 (eCFR). 73.\r\n";
  EXPECT_EQ(tree.Get("P97/Part97.TXT"), FileBytes(kData + "/fixture-part97.txt"));
  EXPECT_EQ(tree.Get("P97/Kelpod.Sec"), FileBytes(kData + "/fixture-part97.sec"));
  EXPECT_EQ(tree.Get("P97/KELPOD.TRL"), trailer);
  for (const auto& [name, bytes] : passed_over) EXPECT_EQ(tree.Get(name), bytes) << name;

  // The check reads the imported text: four sections, not the sample's 63.
  RunResult checked = RunIn(KELPOD_CHECK_BINARY, tree.path(), {});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("no faults (4 sections, 2 subparts, 1 appendix;"), std::string::npos)
      << checked.out;

  // kelpod answers from the same files.
  const std::string banner = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";
  EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", "*S"}).status, 0);
  EXPECT_EQ(tree.Get("N0CALL.OUT"),
            FileBytes(kData + "/fixture-part97.sec") + "\r\n" + trailer + banner);
  EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", "*?"}).status, 0);
  EXPECT_EQ(tree.Get("N0CALL.OUT"), "The sysop's help.\r\n" + trailer + "\r\n" + banner);

  // A fault in the file meant is found there.
  tree.Put("P97/Kelpod.Sec", FileBytes(kData + "/fixture-part97.sec") + "97.999 Nothing.\r\n");
  checked = RunIn(KELPOD_CHECK_BINARY, tree.path(), {});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("P97/KELPOD.SEC:11: lists \"97.999 Nothing.\""), std::string::npos)
      << checked.out;
}

}  // namespace
}  // namespace kelpod
