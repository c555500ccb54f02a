// kelpod-import killed at random points of an update: after each kill the
// directory holds the old text or the new one whole, kelpod answers from it,
// and the next import removes what the killed one left.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod {
namespace {

const std::string kSample = std::string(KELPOD_SOURCE_DIR) + "/sample";
const std::vector<std::string> kSet = {"P97/KELPOD.SEC", "P97/KELPOD.TRL", "P97/PART97.TXT"};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A part of many sections, of the words of one `version`: large enough
// that writing it takes a while.
std::string PartDocument(int version) {
  std::string xml = "<DIV5 N=\"97\" TYPE=\"PART\"><HEAD>PART 97&#x2014;AMATEUR RADIO SERVICE</HEAD>\n"
                    "<DIV6 N=\"A\" TYPE=\"SUBPART\"><HEAD>Subpart A&#x2014;General</HEAD>\n";
  for (int s = 1; s <= 1200; s += 2) {
    const std::string n = "97." + std::to_string(s);
    xml += "<DIV8 N=\"" + n + "\" TYPE=\"SECTION\"><HEAD>&#xA7; " + n + " Section " +
           std::to_string(s) + ".</HEAD>\n";
    for (int p = 0; p < 4; ++p) {
      xml += "<P>(" + std::string(1, static_cast<char>('a' + p)) + ") The words of version " +
             std::to_string(version) + ", paragraph " + std::to_string(p) +
             ", which a station must keep to when it transmits on the bands of this "
             "section, in every emission and at every power the rules allow.</P>\n";
    }
    xml += "</DIV8>\n";
  }
  return xml + "</DIV6></DIV5>\n";
}

std::vector<std::string> ImportArguments(const std::string& date) {
  return {"--date", date, "--trailer", "-o", "P97", "part.xml"};
}

// A working directory of the sample's settings and help, with the set of
// files an import of `version` writes.
void PutVersion(const ScratchTree& tree, int version, const std::string& date) {
  tree.Put("KELPOD.CFG", Bytes(kSample + "/KELPOD.CFG"));
  tree.Put("P97/KELPOD.REP", Bytes(kSample + "/P97/KELPOD.REP"));
  tree.Put("P97/KELPOD.TRL", "Part 97 as of 2000-01-01 (eCFR). 73.\r\n");
  tree.Put("part.xml", PartDocument(version));
  ASSERT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), ImportArguments(date)).status, 0);
}

std::map<std::string, std::string> SetOf(const ScratchTree& tree) {
  std::map<std::string, std::string> set;
  for (const std::string& name : kSet) set[name] = tree.Get(name).value_or("(missing)");
  return set;
}

// The replies to a section look-up and to "S".
std::vector<std::string> Replies(const ScratchTree& tree) {
  std::vector<std::string> replies;
  for (const char* request : {"*97.601", "*S"}) {
    RunResult run = RunIn(KELPOD_BINARY, tree.path(), {"@N0CALL", request});
    replies.push_back(std::to_string(run.status) + ":" + tree.Get("N0CALL.OUT").value_or(""));
  }
  return replies;
}

std::size_t Temporaries(const ScratchTree& tree) {
  std::size_t n = 0;
  for (const auto& [name, bytes] : tree.Snapshot()) n += name.find("/.kelpod-new.") != std::string::npos;
  return n;
}

TEST(KelpodImport, KilledAnywhereLeavesTheOldTextOrTheNewWhole) {
  ScratchTree old_tree, new_tree, mixed_tree;
  PutVersion(old_tree, 1, "2026-01-05");
  PutVersion(new_tree, 2, "2026-02-02");
  const auto old_set = SetOf(old_tree), new_set = SetOf(new_tree);
  ASSERT_NE(old_set, new_set);
  // Between the renames: the new list and trailer beside the old text.
  PutVersion(mixed_tree, 1, "2026-01-05");
  mixed_tree.Put("P97/KELPOD.SEC", new_set.at("P97/KELPOD.SEC"));
  mixed_tree.Put("P97/KELPOD.TRL", new_set.at("P97/KELPOD.TRL"));
  const std::vector<std::vector<std::string>> answers = {Replies(old_tree), Replies(new_tree),
                                                         Replies(mixed_tree)};
  for (const ScratchTree* tree : {&old_tree, &new_tree}) {
    EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree->path(), {}).status, 0);
  }

  // How long a whole update takes here: the kills fall within it.
  ScratchTree tree;
  PutVersion(tree, 1, "2026-01-05");
  tree.Put("part.xml", PartDocument(2));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), ImportArguments("2026-02-02")).status, 0);
  const long whole_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());

  std::mt19937 random(20261225);
  std::map<std::string, int> seen;  // which set each kill left
  constexpr int kKills = 24;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    for (const auto& [name, bytes] : old_set) tree.Put(name, bytes);
    // One kill in each stretch of the run, somewhere in it; the first at
    // once, the last after the run would have ended.
    const long stretch = whole_us * 11 / 10 / kKills;
    const long delay_us = kill_number == 0 ? 0 : stretch * kill_number +
                                                     std::uniform_int_distribution<long>(0, stretch)(random);
    std::vector<std::string> arguments = ImportArguments("2026-02-02");
    std::vector<char*> argv = {const_cast<char*>(KELPOD_IMPORT_BINARY)};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PrepareChild(-1, tree.path(), {});
      execv(argv[0], argv.data());
      _exit(127);
    }
    struct timespec pause = {delay_us / 1000000, (delay_us % 1000000) * 1000};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const auto now = SetOf(tree);
    std::string state;
    for (const std::string& name : kSet) {
      state += now.at(name) == new_set.at(name) ? 'N' : now.at(name) == old_set.at(name) ? 'O' : '?';
    }
    SCOPED_TRACE("kill " + std::to_string(kill_number) + " after " + std::to_string(delay_us) +
                 " us: list, trailer, text " + state);
    // Renamed in order: the list, the trailer, the text.
    ASSERT_TRUE(state == "OOO" || state == "NOO" || state == "NNO" || state == "NNN");
    ++seen[state];
    if (Temporaries(tree) > 0) ++seen["temporaries"];
    const std::vector<std::string> replies = Replies(tree);
    if (state == "OOO") {
      EXPECT_EQ(replies, answers[0]);
    } else if (state == "NNN") {
      EXPECT_EQ(replies, answers[1]);
    } else if (state == "NNO") {
      EXPECT_EQ(replies, answers[2]);
    } else {
      EXPECT_EQ(replies[0], answers[0][0]);  // the old text whole
    }
    if (state == "OOO" || state == "NNN") {
      EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {}).status, 0);
    }
  }
  for (const auto& [state, count] : seen) {
    testing::Test::RecordProperty("left_" + state, count);
  }
  EXPECT_GT(seen["OOO"], 0);

  // The next import removes what the killed ones left.
  ASSERT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), ImportArguments("2026-02-02")).status, 0);
  EXPECT_EQ(SetOf(tree), new_set);
  EXPECT_EQ(Temporaries(tree), 0u);
}

}  // namespace
}  // namespace kelpod
