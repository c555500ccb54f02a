// The look-up on the in-memory host: the mode and key a request gets, the
// appendix number of a heading, and the reply each mode writes from a small
// regulation text.

#include "lookup/answer_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_host.h"
#include "support/memory_run.h"
#include "support/recording_console.h"

namespace kelpod {
namespace {

TEST(ChooseLookup, ModeKeyAndCommandWord) {
  struct Row {
    const char* word;
    const char* argument;
    LookupMode mode;
    const char* key;
    const char* word_after;
  } rows[] = {
      {"97.119", "", LookupMode::kSectionRetrieval, "97.119 ", "97.119"},
      {"1.2.3", "", LookupMode::kSectionRetrieval, "97.3 ", "1.2.3"},  // what follows the last point
      {"119", "", LookupMode::kSectionRetrieval, "97.119 ", "119"},
      {"S", "X", LookupMode::kSectionList, "", "S"},
      {"A", "", LookupMode::kAppendixList, "", "A"},
      {"A", "2", LookupMode::kAppendixRetrieval, "", "AR"},
  };
  for (const Row& row : rows) {
    MemoryHost host;
    RecordingConsole console;
    RunState run(host, console);
    run.LineBreak = "\r\n";
    run.CommandWord = row.word;
    run.CommandArgument = row.argument;
    LookupWork work = ChooseLookup(run);
    EXPECT_EQ(work.mode, row.mode) << row.word;
    EXPECT_EQ(work.SearchKey, row.key) << row.word;
    EXPECT_EQ(run.CommandWord, row.word_after) << row.word;
  }
}

TEST(AppendixNumber, TheFirstRunOfDigits) {
  EXPECT_EQ(AppendixNumber("APPENDIX 1 TO PART 97 PLACES"), "1");
  EXPECT_EQ(AppendixNumber("  Appendix 10 Tenth."), "10");
  EXPECT_EQ(AppendixNumber("APPENDIX 02"), "02");
  EXPECT_EQ(AppendixNumber("APPENDIX"), "");
}

const std::string kRules = CrLfLines({
    "SUBPART A--GENERAL PROVISIONS",
    "97.11 Stations aboard ships.",
    "97.1 Basis and purpose.",
    "Body of 97.1.",
    "   97.3 Indented by spaces.",
    "\t97.5 Indented by a tab.",
    "Subpart B--Station Operation",
    "97.101 General standards.",
    "APPENDIX 1 TO PART 97--PLACES",
    "Body of appendix 1.",
    "APPENDIX 1 (continued)",
    "Body again.",
    "97.201 After.",
});
const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";
const std::string kNotice = CrLfLines({"The following information may have been updated recently, to be sure",
                                       "You may wish to check official FCC records", ""});
const std::string kTrailer = "73\r\n";

TEST(AnswerLookup, WritesEachModesReply) {
  struct Row {
    std::vector<std::string> words;
    bool section_list = false;
    std::string reply;
  } rows[] = {
      {{"@ABC", "*97.1"}, false, kNotice + CrLfLines({"97.1 Basis and purpose.", "Body of 97.1.", ""}) + kTrailer + kBanner},
      {{"@ABC", "*97.3"}, false, kNotice + CrLfLines({"   97.3 Indented by spaces.", "\t97.5 Indented by a tab.",
                                                      "Subpart B--Station Operation", ""}) + kTrailer + kBanner},
      {{"@ABC", "*97.5"}, false, CrLfLines({"Sorry can't find section 97.5 ", "Please try Again"}) + kTrailer + kBanner},
      {{"@ABC", "*A", "1"}, false, kNotice + CrLfLines({"APPENDIX 1 (continued)", "Body again.", ""}) + kTrailer + kBanner},
      {{"@ABC", "*A", "2"}, false, CrLfLines({"Sorry can't find Appendix 2", "Please try Again"}) + kTrailer + kBanner},
      {{"@ABC", "*A"}, false, CrLfLines({"Appendixes available in resident Part 97 database are:", "",
                                         "APPENDIX 1 TO PART 97--PLACES", "", "APPENDIX 1 (continued)", ""}) + kTrailer + kBanner},
      {{"@ABC", "*S"}, false, CrLfLines({"Sections available in resident Part 97 database are:", "",
                                         "SUBPART A--GENERAL PROVISIONS", "97.11 Stations aboard ships.",
                                         "97.1 Basis and purpose.", "   97.3 Indented by spaces.", "",
                                         "Subpart B--Station Operation", "97.101 General standards.",
                                         "97.201 After.", ""}) + kTrailer + kBanner},
      {{"@ABC", "*S"}, true, CrLfLines({"the list", ""}) + kTrailer + kBanner},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words[1] + (row.words.size() > 2 ? " " + row.words[2] : ""));
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", "P97/\r\nPART97.TXT\r\n");
    host.AddFile("/BBS/P97/PART97.TXT", kRules);
    host.AddFile("/BBS/P97/KELPOD.TRL", kTrailer);
    if (row.section_list) host.AddFile("/BBS/P97/KELPOD.SEC", "the list\r\n");
    MemoryRun run = RunOnHost(host, row.words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(host.Bytes("/BBS/ABC.OUT"), row.reply);
  }
}

TEST(AnswerLookup, WithoutTheRegulationText) {
  for (const char* configured : {"P97/\r\nPART97.TXT\r\n", "P97/\r\nP97/PART97.TXT\r\n", "P97/\r\n*.TXT\r\n"}) {
    SCOPED_TRACE(configured);
    MemoryHost host;
    host.AddFile("/BBS/KELPOD.CFG", configured);
    host.AddFile("/BBS/P97/P97/PART97.TXT", kRules);  // found, but not under the configured name
    MemoryRun run = RunOnHost(host, {"@ABC", "*97.1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(host.Bytes("/BBS/ABC.OUT"),
              CrLfLines({"Sorry, the Part 97 Database has not been supplied by the sysop", ""}) + kBanner);
  }
}

}  // namespace
}  // namespace kelpod
