// kelpod-check on broken working directories, one fault each; kelpod-import
// into a working directory that kelpod-check accepts and kelpod answers from.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod {
namespace {

const std::string kData = KELPOD_TOOLS_DATA;
const std::string kSample = std::string(KELPOD_SOURCE_DIR) + "/sample";
const std::string kBanner = "Kelpod V2.13A, Real time server by the Kelpod project";

// getline drops each line feed and adds no empty line after the last one, so the final element is
// the program's last line, which for kelpod-check is its summary.
std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

const std::vector<std::string> kSampleFiles = {"KELPOD.CFG", "P97/PART97.TXT", "P97/KELPOD.SEC",
                                               "P97/KELPOD.REP", "P97/KELPOD.TRL"};

// Lays out a complete working directory that kelpod-check accepts. Tests start from it and change
// one thing, so that a finding can only come from that change.
void PutSample(const ScratchTree& tree) {
  for (const std::string& name : kSampleFiles) tree.Put(name, FileBytes(kSample + "/" + name));
}

// Inserts `line` after the first line that begins with `after`.
void InsertLine(const ScratchTree& tree, const std::string& name, const std::string& after,
                const std::string& line) {
  // The search includes the CR LF before the line, so `after` must begin a line that exists and is
  // not the first one. A match in the middle of a line does not count.
  std::string text = tree.Get(name).value();
  std::size_t at = text.find("\r\n" + after);
  at = text.find("\r\n", at + 2 + after.size());
  tree.Put(name, text.insert(at + 2, line + "\r\n"));
}

// These figures are those of the sample directory, so a change to the sample's text changes them,
// as it does the line numbers in the table of broken directories.
const char* kSummary =
    "kelpod-check: .: no faults (63 sections, 6 subparts, 1 appendix; the largest answer, 97.3, "
    "has 14076 of 32767 bytes)";

TEST(KelpodCheck, FindsTheSampleClean) {
  ScratchTree tree;
  PutSample(tree);
  RunResult run = RunIn(KELPOD_CHECK_BINARY, tree.path(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kSummary) + "\n");
  // The directory may be named, and a check changes nothing in it.
  auto before = tree.Snapshot();
  // Run from "/", where none of the sample's files lie, so the argument alone can lead the check
  // to them.
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, "/", {tree.path()}).status, 0);
  EXPECT_EQ(tree.Snapshot(), before);
}

// One row of the table: what to do to a fresh copy of the sample, and everything kelpod-check must
// then report. The findings are complete, not a selection, because the test also compares their
// number.
struct Broken {
  const char* name;
  // The tree is const, but its files on disk are not, so a change can still write, rename and
  // remove them.
  std::function<void(const ScratchTree&)> change;
  // The finding lines, each by its beginning; the summary line follows.
  std::vector<std::string> findings;
  // One fault is enough for status 1. Rows that bring only warnings, or nothing, set 0.
  int status = 1;
  std::vector<std::string> arguments = {};
};

TEST(KelpodCheck, ReportsEachFaultOfABrokenDirectory) {
  const std::vector<Broken> cases = {
      {"no KELPOD.CFG", [](const ScratchTree& t) { unlink(t.At("KELPOD.CFG").c_str()); },
       {"KELPOD.CFG: missing: every run shows \"*** Kelpod ERROR *** Can't find setup file\""}},
      {"KELPOD.CFG edited on Unix", [](const ScratchTree& t) { t.Put("KELPOD.CFG", "P97/\nPART97.TXT\n"); },
       {"KELPOD.CFG:1: the line ends with a line feed alone (2 lines do)",
        "KELPOD.CFG: kelpod reads only one value or none from it, so every run fails with \"Input "
        "past end of file\""}},
      {"KELPOD.CFG of one value", [](const ScratchTree& t) { t.Put("KELPOD.CFG", "\r\nP97/\r\n"); },
       {"KELPOD.CFG: kelpod reads only one value or none"}},
      {"directory without its separator", [](const ScratchTree& t) { t.Put("KELPOD.CFG", "P97\r\nPART97.TXT\r\n"); },
       {"KELPOD.CFG:1: the data directory \"P97\" does not end with \"/\""}},
      {"no such directory", [](const ScratchTree& t) { t.Put("KELPOD.CFG", "\r\nnope/\r\nPART97.TXT\r\n"); },
       {"KELPOD.CFG:2: the data directory \"NOPE/\" is not there"}},
      {"a directory name past 8.3",
       [](const ScratchTree& t) {
         // A name without a dot is cut after eight characters and the next three become its
         // extension: "packet-radio" gives PACKET-R and ADI, and the last "o" is lost.
         rename(t.At("P97").c_str(), t.At("packet-radio").c_str());
         // The setup file must follow the rename, or the finding would be a missing directory and
         // not the length of its name.
         t.Put("KELPOD.CFG", "packet-radio/\r\nPART97.TXT\r\n");
       },
       {"KELPOD.CFG:1: the data directory's part \"PACKET-RADIO\" is read by kelpod as \"PACKET-R.ADI\""}},
      {"a file name past 8.3",
       [](const ScratchTree& t) {
         // Here the name has a dot, so only the extension is cut, from TEXT to TEX.
         rename(t.At("P97/PART97.TXT").c_str(), t.At("P97/PART97.TEXT").c_str());
         t.Put("KELPOD.CFG", "P97/\r\nPART97.TEXT\r\n");
       },
       {"KELPOD.CFG:2: the rules file's name \"PART97.TEXT\" is read by kelpod as \"PART97.TEX\""}},
      {"no rules", [](const ScratchTree& t) { unlink(t.At("P97/PART97.TXT").c_str()); },
       {"P97/PART97.TXT: not there (KELPOD.CFG:2 names it)"}},
      {"a body line that ends 97.119",
       [](const ScratchTree& t) {
         InsertLine(t, "P97/PART97.TXT", "97.119 Station identification.", "97.107 of this part applies too.");
       },
       {"P97/PART97.TXT:1067: a second heading 97.107 (the first is line 831)"}},
      {"a body line that begins with Appendix",
       [](const ScratchTree& t) { InsertLine(t, "P97/PART97.TXT", "97.1 Basis", "Appendix to the rules."); },
       {"P97/PART97.TXT:13: begins with \"Appendix\", so it ends the entry before it"}},
      {"rules with Unix line ends",
       [](const ScratchTree& t) {
         std::string text = t.Get("P97/PART97.TXT").value(), unix_text;
         // Without any CR LF the whole text is a single line to kelpod. It is longer than 32,767
         // bytes, which is why a second finding follows the one about line ends.
         for (char c : text) if (c != '\r') unix_text += c;
         t.Put("P97/PART97.TXT", unix_text);
       },
       {"P97/PART97.TXT:1: the line ends with a line feed alone (2,892 lines do)",
        "P97/PART97.TXT:1: kelpod fails here with \"Illegal function call\" (a line of more than 32,767 bytes)"}},
      {"a section past the limit",
       [](const ScratchTree& t) {
         std::string body;
         // Each line is 4 + 70 + 2 = 76 bytes, so 450 of them add 34,200, and the notice and the
         // section's own text bring the answer to 35,237. At 74 columns the lines stay under the
         // width that would add warnings.
         for (int i = 0; i < 450; ++i) {
           body += "(x) ";
           body.append(70, 'w');
           body += "\r\n";
         }
         // InsertLine adds a CR LF of its own, so the last one is cut off here; an empty line
         // would otherwise follow the body.
         InsertLine(t, "P97/PART97.TXT", "97.1 Basis", body.substr(0, body.size() - 2));
       },
       {"P97/PART97.TXT:12: 97.1 comes to 35,237 bytes with the notice in front, over kelpod's limit"}},
      {"the 2025 section list",
       [](const ScratchTree& t) {
         std::string list = t.Get("P97/KELPOD.SEC").value();
         std::size_t at = list.find("97.27-97.29 [Reserved]\r\n");
         list.replace(at, 24, "97.27 FCC modification of station license grant.\r\n");
         t.Put("P97/KELPOD.SEC", list);
       },
       {"P97/KELPOD.SEC:18: lists \"97.27 FCC modification of station license grant.\", which "
        "P97/PART97.TXT has no heading for",
        "P97/KELPOD.SEC: does not list \"97.27-97.29 [Reserved]\" (P97/PART97.TXT:766)"}},
      {"a section list that begins with a tab",
       [](const ScratchTree& t) {
         // The tab goes in front of the first line and moves no other, so the entries below still
         // agree with the text and only the first line is reported.
         std::string list = "\t";
         list += t.Get("P97/KELPOD.SEC").value();
         t.Put("P97/KELPOD.SEC", list);
       },
       {"P97/KELPOD.SEC:1: the first line is empty or begins with a tab"}},
      {"a read-only trailer", [](const ScratchTree& t) { t.MakeReadOnly("P97/KELPOD.TRL"); },
       {"P97/KELPOD.TRL: read-only (its owner-write bit is clear): every help request appends to it"}},
      {"a read-only log",
       [](const ScratchTree& t) {
         // The sample has no log, and its absence is no finding, so the file has to be made before
         // it can be read-only.
         t.Put("ERROR.LOG", "");
         t.MakeReadOnly("ERROR.LOG");
       },
       {"ERROR.LOG: read-only (its owner-write bit is clear): a failure cannot be logged"}},
      {"an old reply kelpod cannot remove",
       [](const ScratchTree& t) {
         t.Put("N0CALL.OUT", "old");
         t.MakeReadOnly("N0CALL.OUT");
       },
       {"N0CALL.OUT: kelpod cannot remove this old reply, so every request from N0CALL fails"}},
      // Each fails every request of a kind, or answers wrongly, though
      // every file is there.
      {"a trailer line over 32,767 bytes",
       [](const ScratchTree& t) { t.Put("P97/KELPOD.TRL", std::string(32768, 'x') + "\r\n"); },
       {"P97/KELPOD.TRL:1: kelpod fails here with \"Illegal function call\" (a line of more than 32,767 "
        "bytes), and so does every look-up and help request; split the line"}},
      {"a help line over 32,767 bytes",
       [](const ScratchTree& t) { t.Put("P97/KELPOD.REP", "Help.\r\n" + std::string(40000, 'x') + "\r\n"); },
       {"P97/KELPOD.REP:2: kelpod fails here with \"Illegal function call\" (a line of more than 32,767 "
        "bytes), and so does every help request"}},
      {"KELPOD.TRL a directory",
       [](const ScratchTree& t) {
         // The trailing slash in the next call asks for a directory, which cannot be made while a
         // file of the same name is there.
         unlink(t.At("P97/KELPOD.TRL").c_str());
         t.Put("P97/KELPOD.TRL/", "");
       },
       {"P97/KELPOD.TRL: a directory, not a file: look-ups pass over it, but every help request"}},
      {"ERROR.LOG a directory", [](const ScratchTree& t) { t.Put("ERROR.LOG/", ""); },
       {"ERROR.LOG: a directory, not a file: a failure cannot be logged"}},
      {"a call's reply a directory", [](const ScratchTree& t) { t.Put("N0CALL.OUT/", ""); },
       {"N0CALL.OUT: a directory where kelpod writes the replies to N0CALL, so every request from "
        "N0CALL fails with \"Path/File access error\""}},
      {"a heading indented by a tab",
       [](const ScratchTree& t) {
         std::string text = t.Get("P97/PART97.TXT").value();
         std::size_t at = text.find("97.119 Station");
         t.Put("P97/PART97.TXT", text.substr(0, at) + '\t' + text.substr(at));
       },
       {"P97/PART97.TXT:1066: indented by a tab: kelpod sees no heading here, only body text, so the "
        "section before it runs on through it",
        "P97/KELPOD.SEC:31: lists \"97.119 Station identification.\", which P97/PART97.TXT has no heading for"}},
      {"a Ctrl-Z in the text",
       [](const ScratchTree& t) { InsertLine(t, "P97/PART97.TXT", "APPENDIX 1", "\x1a"); },
       {"P97/PART97.TXT:2880: a Ctrl-Z: kelpod reads nothing after it, so whatever it sends from here on "
        "stops short and the "}},
      {"an XML document saved as the text, no section list",
       [](const ScratchTree& t) {
         t.Put("P97/PART97.TXT", "<?xml version=\"1.0\"?>\r\n<DIV5 N=\"97\"><HEAD>PART 97</HEAD>\r\n"
                                 "<P>97.1 Basis.</P></DIV5>\r\n");
         // With the section list in place, each of its entries would be reported as having no
         // heading in this text. Without it two findings remain.
         unlink(t.At("P97/KELPOD.SEC").c_str());
       },
       {"P97/PART97.TXT:1: an XML document, not a plain text", "P97/PART97.TXT: warning: no section heading"}},
      {"SUB-PART B, no section list",
       [](const ScratchTree& t) {
         std::string text = t.Get("P97/PART97.TXT").value();
         // Replaces the seven letters of "SUBPART" and leaves " B--" and the title as they are.
         t.Put("P97/PART97.TXT", text.replace(text.find("SUBPART B"), 7, "SUB-PART"));
         // The spelling is a fault only when "S" builds its list from the text. With a list file
         // kelpod sends that, and the check does not report the subpart.
         unlink(t.At("P97/KELPOD.SEC").c_str());
       },
       {"P97/PART97.TXT:786: \"SUB-PART B--STATION OPER\" is no subpart heading to kelpod, which knows "
        "one by \"SUBPART\" at its start: \"S\" does not list it; write it \"SUBPART B\""}},
      {"a rules file name that breaks the name rules",
       [](const ScratchTree& t) {
         // PARTNINE7 has nine characters before its dot, one more than the eight allowed. Unlike a
         // long extension this is not cut: the name is refused.
         rename(t.At("P97/PART97.TXT").c_str(), t.At("P97/PARTNINE7.TXT").c_str());
         t.Put("KELPOD.CFG", "P97/\r\nPARTNINE7.TXT\r\n");
       },
       {"KELPOD.CFG:2: the rules file's name \"PARTNINE7.TXT\" breaks kelpod's name rules, so every "
        "look-up fails with \"Bad file name\""}},
      {"two spaces after a heading's number, which kelpod finds",
       [](const ScratchTree& t) {
         // Puts a second space after the number. The section list keeps its single space and must
         // still match the heading, so this row expects no finding and status 0.
         std::string text = t.Get("P97/PART97.TXT").value();
         t.Put("P97/PART97.TXT", text.replace(text.find("97.119 Station"), 7, "97.119  "));
       },
       {}, 0},
      {"a working directory that every user may write",
       [](const ScratchTree& t) { chmod(t.path().c_str(), 0777); },
       {".: warning: every user may write the working directory besides "}, 0},
      {"a log that every user may write",
       [](const ScratchTree& t) {
         t.Put("ERROR.LOG", "");
         // chmod sets exactly this mode, whereas the mode of a newly created file is first reduced
         // by the umask.
         chmod(t.At("ERROR.LOG").c_str(), 0666);
       },
       {"ERROR.LOG: warning: every user may write it besides "}, 0},
      {"more than 1,000 files",
       [](const ScratchTree& t) {
         // With KELPOD.CFG and the directory P97 the entries come to the 1,002 that the finding
         // gives.
         for (int i = 0; i < 1000; ++i) t.Put(std::to_string(i) + ".MSG", "");
       },
       {".: warning: 1,002 files in the working directory, over 1,000: every run lists it once"}, 0},
      {"no help text", [](const ScratchTree& t) { unlink(t.At("P97/KELPOD.REP").c_str()); },
       {"P97/KELPOD.REP: warning: missing: \"97 ?\" answers"}, 0},
      {"dollars in the trailer",
       [](const ScratchTree& t) { t.Put("P97/KELPOD.TRL", t.Get("P97/KELPOD.TRL").value().append("Dues: $5\r\n")); },
       {"P97/KELPOD.TRL:3: warning: a \"$\" or \"%\" (1 in the file)"}, 0},
      {"a trailer of another date",
       [](const ScratchTree& t) { t.Put("P97/KELPOD.TRL", "Part 97 as of 2025-01-02 (eCFR).\r\n"); },
       {"P97/KELPOD.TRL: warning: gives its text as of 2025-01-02, the section list as of 2026-11-05"}, 0},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTree tree;
    PutSample(tree);
    c.change(tree);
    RunResult run = RunIn(KELPOD_CHECK_BINARY, tree.path(), c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out;
    std::vector<std::string> lines = OutputLines(run.out);
    // Findings and one summary line, nothing else. It has to be an assertion, since the loop below
    // indexes `lines`; when it fails, the whole test ends and the later rows are not run.
    ASSERT_EQ(lines.size(), c.findings.size() + 1) << run.out;
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(c.findings[i], 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines.back().rfind("kelpod-check: .: ", 0), 0u) << lines.back();
  }
}

TEST(KelpodCheck, ChecksForTheUserThatTheBbsRunsKelpodAs) {
  // Only root can give files to another user, as the set-up below does, and have the check made
  // for that user.
  if (geteuid() != 0 || getpwnam("nobody") == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  // The result points to storage that getpwnam reuses, so another such look-up in this test could
  // change what `nobody` shows.
  const struct passwd* nobody = getpwnam("nobody");
  // A directory that nobody may use, but for what root left behind.
  auto prepared = [&](const ScratchTree& tree) {
    PutSample(tree);
    // Mode 0777 on both directories lets nobody create files in them, and the trailer becomes
    // nobody's own because help requests append to it. The other files stay root's, as they need
    // only be read.
    chmod(tree.path().c_str(), 0777);
    chmod(tree.At("P97").c_str(), 0777);
    EXPECT_EQ(chown(tree.At("P97/KELPOD.TRL").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  };
  ScratchTree fine;
  prepared(fine);
  // Shows that the prepared tree passes as it is, so the failures below come from what each later
  // tree adds.
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, fine.path(), {"--user", "nobody"}).status, 0);
  ScratchTree left;
  prepared(left);
  // Written by root after the set-up and not handed over, so nobody cannot write to it even though
  // the directory is open.
  left.Put("ERROR.LOG", "a record of a test run as root\r\n");
  RunResult run = RunIn(KELPOD_CHECK_BINARY, left.path(), {"--user", "nobody"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(OutputLines(run.out)[0].rfind("ERROR.LOG: nobody may not write it (left by another user, "
                                          "perhaps root after a test)", 0), 0u) << run.out;
  ScratchTree closed;
  // Without the set-up the directories stay root's and closed to others, and the first finding
  // must say so.
  PutSample(closed);
  run = RunIn(KELPOD_CHECK_BINARY, closed.path(), {"--user", "nobody"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(OutputLines(run.out)[0].rfind(".: nobody may not create files in the working directory", 0), 0u)
      << run.out;
  // A trailer that is a link of another user's: kelpod reads through it,
  // but help, which appends to it, never writes through it.
  ScratchTree linked;
  prepared(linked);
  linked.Put("shared/KELPOD.TRL", "Part 97 as of 2026-11-05 (eCFR).\r\n");
  unlink(linked.At("P97/KELPOD.TRL").c_str());
  ASSERT_EQ(symlink(linked.At("shared/KELPOD.TRL").c_str(), linked.At("P97/KELPOD.TRL").c_str()), 0);
  // lchown changes the owner of the link itself, where chown would follow it to the target. The
  // finding names the owner by this number.
  ASSERT_EQ(lchown(linked.At("P97/KELPOD.TRL").c_str(), 4242, 4242), 0);
  run = RunIn(KELPOD_CHECK_BINARY, linked.path(), {"--user", "nobody"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("P97/KELPOD.TRL: a link of 4242's, which kelpod, run as nobody, never writes through: "
                         "every help request appends to the trailer and fails"),
            std::string::npos)
      << run.out;
}

TEST(KelpodCheck, SaysWhenItCannotCheck) {
  ScratchTree tree;
  PutSample(tree);
  // Status 2 means that no check was made, as opposed to 1 for a check that found faults. The
  // sample is in place, so only the arguments can be the cause.
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {"missing-directory"}).status, 2);
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {"--user", "no-such-user-here"}).status, 2);
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {"--bogus"}).status, 2);
}

// The entry of a text from the line that begins with `from` to the line
// before the next one that begins with `to`, as the look-up gathers it.
std::string Slice(const std::string& text, const std::string& from, const std::string& to) {
  // `from` must begin a line other than the first. Callers end a section number with a space, so
  // that "97.3 " does not match 97.303.
  std::size_t start = text.find("\r\n" + from) + 2;
  // The search starts behind the CR LF that precedes the entry, so the entry's own first line is
  // not taken for the next heading, even when `to` is just "97.".
  std::size_t end = text.find("\r\n" + to, start);
  // Adding 2 keeps the CR LF of the entry's last line. When no line begins with `to`, the slice
  // runs to the end of the text.
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

// The whole reply to a look-up: notice, entry, empty line, trailer, banner. With their CR LFs the
// notice lines take 70 and 46 bytes, the 116 that text_check_test.cc subtracts when it builds a
// section of a given size.
std::string Found(const std::string& entry, const std::string& trailer) {
  return "The following information may have been updated recently, to be sure\r\n"
         "You may wish to check official FCC records\r\n\r\n" +
         entry + "\r\n" + trailer + kBanner + "\r\n";
}

TEST(KelpodImport, WritesATextThatKelpodAnswersFrom) {
  ScratchTree tree;
  PutSample(tree);
  // With both files gone, the text and the list found later can only be the importer's. The old
  // date in the trailer shows in the same way that --trailer changes it, while the words after the
  // date must survive.
  unlink(tree.At("P97/PART97.TXT").c_str());
  unlink(tree.At("P97/KELPOD.SEC").c_str());
  tree.Put("P97/KELPOD.TRL", "Part 97 as of 2025-01-02 (eCFR). 73.\r\n");
  RunResult imported = RunIn(KELPOD_IMPORT_BINARY, tree.path(),
                             {"--date", "2026-11-05", "--trailer", "-o", "P97", kData + "/fixture-part97.xml"});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out,
            "kelpod-import: Part 97 as of 2026-11-05: 4 sections, 2 subparts, 1 appendix; wrote "
            "P97/PART97.TXT and P97/KELPOD.SEC and set the date in KELPOD.TRL\n");
  const std::string text = tree.Get("P97/PART97.TXT").value();
  EXPECT_EQ(text, FileBytes(kData + "/fixture-part97.txt"));
  const std::string trailer = "Part 97 as of 2026-11-05 (eCFR). 73.\r\n";
  EXPECT_EQ(tree.Get("P97/KELPOD.TRL"), trailer);
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {}).status, 0);

  struct Ask {
    std::vector<std::string> request;
    std::string reply;
  };
  // 97.303 is the last section, so its entry ends at the appendix. No line begins with the byte
  // \x01, so the slice of the appendix runs to the end. The reply to "*S" has no notice in front.
  const std::vector<Ask> asks = {
      {{"@N0CALL", "*97.3"}, Found(Slice(text, "97.3 ", "97."), trailer)},
      {{"@N0CALL", "*97.303"}, Found(Slice(text, "97.303 ", "APPENDIX"), trailer)},
      {{"@N0CALL", "*A", "1"}, Found(Slice(text, "APPENDIX 1", "\x01"), trailer)},
      {{"@N0CALL", "*S"}, FileBytes(kData + "/fixture-part97.sec") + "\r\n" + trailer + kBanner + "\r\n"},
  };
  for (const Ask& ask : asks) {
    EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), ask.request).status, 0);
    EXPECT_EQ(tree.Get("N0CALL.OUT"), ask.reply) << ask.request[1];
  }
}

TEST(KelpodImport, ImportsARealPartThatKelpodChecksAndServes) {
  // Title 1, Part 51, from the bulk file: kelpod finds only Part 97's
  // section headings, so it serves the section list and the appendix list.
  ScratchTree tree;
  tree.Put("KELPOD.CFG", "CFR/\r\nPART51.TXT\r\n");
  tree.Put("CFR/KELPOD.REP", "Help.\r\n");
  // An empty trailer, so in the replies below the banner follows directly after the empty line.
  tree.Put("CFR/KELPOD.TRL", "");
  RunResult imported = RunIn(KELPOD_IMPORT_BINARY, tree.path(),
                             {"--part", "51", "-o", "CFR", kData + "/ecfr/ECFR-title1-updated-2024.xml"});
  EXPECT_EQ(imported.status, 0);
  RunResult checked = RunIn(KELPOD_CHECK_BINARY, tree.path(), {});
  // The check passes because a text without a "97." heading brings only a warning.
  EXPECT_EQ(checked.status, 0) << checked.out;
  const std::string list = tree.Get("CFR/KELPOD.SEC").value();
  // The command line gave no --date, so the date in this first line is one the importer found for
  // itself.
  EXPECT_EQ(list.rfind("Part 51 as of 2022-12-29 (eCFR)\r\nPART 51--INCORPORATION BY REFERENCE\r\n", 0), 0u);
  EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", "*S"}).status, 0);
  EXPECT_EQ(tree.Get("N0CALL.OUT"), list + "\r\n" + kBanner + "\r\n");
  EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", "*A"}).status, 0);
  EXPECT_EQ(tree.Get("N0CALL.OUT"),
            "Appendixes available in resident Part 97 database are:\r\n\r\n" + kBanner + "\r\n");
}

TEST(KelpodImport, WritesNothingWhenItRefuses) {
  ScratchTree tree;
  // The character reference stands for U+2042, which lies outside ASCII. The importer must refuse
  // the document for it instead of writing a text with a gap.
  tree.Put("bad.xml", "<DIV5 N=\"97\"><HEAD>PART 97</HEAD><P>&#x2042;</P></DIV5>");
  tree.Put("P97/KELPOD.SEC", "kept\r\n");
  RunResult run = RunIn(KELPOD_IMPORT_BINARY, tree.path(), {"--date", "2026-11-05", "-o", "P97", "bad.xml"});
  EXPECT_EQ(run.status, 1);
  // Neither file may be touched: the text is not created, and the old list is not replaced by one
  // that would have no text to go with it.
  EXPECT_EQ(tree.Get("P97/PART97.TXT"), std::nullopt);
  EXPECT_EQ(tree.Get("P97/KELPOD.SEC"), "kept\r\n");
  // The first date has the wrong form, the second the right form but no such day in February. Both
  // are errors of the command line with status 2, while a refused document gives 1.
  EXPECT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), {"--date", "11/05/2026", "bad.xml"}).status, 2);
  EXPECT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), {"--date", "2027-02-31", "bad.xml"}).status, 2);
}

TEST(KelpodImport, NeverWritesThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  ScratchTree tree;
  PutSample(tree);
  tree.Put("victim", "not to be written\n");
  const std::vector<std::string> arguments = {"--date", "2026-11-05", "--trailer", "-o", "P97",
                                              kData + "/fixture-part97.xml"};
  // Where the importer once wrote its scratch files: a link there is
  // never followed now, and the import goes on.
  ASSERT_EQ(symlink("../victim", tree.At("P97/PART97.TXT.new").c_str()), 0);
  // Gives the link itself to another user; the relative target, seen from P97, is the file
  // `victim` one level up.
  ASSERT_EQ(lchown(tree.At("P97/PART97.TXT.new").c_str(), 65534, 65534), 0);
  EXPECT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), arguments).status, 0);
  EXPECT_EQ(tree.Get("P97/PART97.TXT"), FileBytes(kData + "/fixture-part97.txt"));
  // Another user's link in place of a file of the set: refused, and
  // nothing of the set changed.
  ASSERT_EQ(unlink(tree.At("P97/KELPOD.TRL").c_str()), 0);
  ASSERT_EQ(symlink("../victim", tree.At("P97/KELPOD.TRL").c_str()), 0);
  ASSERT_EQ(lchown(tree.At("P97/KELPOD.TRL").c_str(), 65534, 65534), 0);
  // The import above has just written this file, so a marker is put in its place: if the refused
  // import wrote the list before it came to the trailer, the marker would be gone.
  tree.Put("P97/KELPOD.SEC", "kept\r\n");
  EXPECT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), arguments).status, 1);
  EXPECT_EQ(tree.Get("P97/KELPOD.SEC"), "kept\r\n");
  // Looked at once, after both runs, so it covers the link at the scratch name as well as the one
  // in place of the trailer.
  EXPECT_EQ(tree.Get("victim"), "not to be written\n");
}

TEST(KelpodImport, ReplacesAPartOnlyWithADocumentOfTheWholePart) {
  ScratchTree tree;
  PutSample(tree);
  const auto before = tree.Snapshot();
  const std::string section = kData + "/ecfr/api-title-47-section-97.505-2026-10-01.xml";
  for (const char* document : {"api-title-47-section-97.505-2026-10-01.xml",
                               "api-title-47-part-97-subpart-F-2026-10-01.xml"}) {
    // A single section and a single subpart are both refused with status 1, since writing either
    // as the whole text would lose all other sections. The snapshot shows that list and trailer
    // are left alone too.
    EXPECT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(),
                    {"--date", "2026-10-01", "--trailer", "-o", "P97", kData + "/ecfr/" + document})
                  .status,
              1)
        << document;
    EXPECT_EQ(tree.Snapshot(), before) << document;
  }
  // Asked to, it replaces the section and keeps the rest: every look-up
  // still answers.
  RunResult replaced = RunIn(KELPOD_IMPORT_BINARY, tree.path(),
                             {"--date", "2026-11-05", "--replace-sections", "-o", "P97", section});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_NE(replaced.out.find("; replaced 97.505; wrote P97/PART97.TXT"), std::string::npos)
      << replaced.out;
  // All but 97.505 is the sample's, byte for byte.
  const std::string text = tree.Get("P97/PART97.TXT").value(), sample = FileBytes(kSample + "/P97/PART97.TXT");
  // Cuts 97.505 out and returns what lies before and after it, so two texts can be compared
  // without that section. Both headings must be there: without 97.507 the second substr throws.
  auto around = [](const std::string& t) {
    return std::make_pair(t.substr(0, t.find("\r\n97.505 ")), t.substr(t.find("\r\n97.507 ")));
  };
  EXPECT_EQ(around(text), around(sample));
  EXPECT_NE(text.find("\r\n97.505 Element credit.\r\n"), std::string::npos);
  // The date given to the import is the one the sample's section list already has, and the
  // replaced heading must agree with that list for the check to pass.
  EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {}).status, 0);
  // Asks for a section that was not replaced, to show that the rest of the text is still served.
  EXPECT_EQ(RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", "*97.119"}).status, 0);
  EXPECT_NE(tree.Get("N0CALL.OUT").value().find("97.119 Station identification."),
            std::string::npos);
}

}  // namespace
}  // namespace kelpod
