// kelpod-import killed at random points of an update: after each kill the
// directory holds the old text or the new one whole, kelpod answers from it,
// and the next import removes what the killed one left. And kelpod-import
// fed more than any document holds, in bounded memory: it stops reading
// and says why, and changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
  std::string xml = "<DIV5 N=\"97\" TYPE=\"PART\">"
                    "<HEAD>PART 97&#x2014;AMATEUR RADIO SERVICE</HEAD>\n"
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

// Which of the set's files are the new ones ("N"), which the old ("O"):
// the list's, the trailer's and the text's.
std::string StateOf(const std::map<std::string, std::string>& now,
                    const std::map<std::string, std::string>& old_set,
                    const std::map<std::string, std::string>& new_set) {
  std::string state;
  for (const std::string& name : kSet) {
    const std::string& bytes = now.at(name);
    state += bytes == new_set.at(name) ? 'N' : bytes == old_set.at(name) ? 'O' : '?';
  }
  return state;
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
  for (const auto& [name, bytes] : tree.Snapshot()) {
    n += name.find("/.kelpod-new.") != std::string::npos;
  }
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
    std::uniform_int_distribution<long> within(0, stretch);
    const long delay_us = kill_number == 0 ? 0 : stretch * kill_number + within(random);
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

    const std::string state = StateOf(SetOf(tree), old_set, new_set);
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
    // The two versions have the same headings, as most updates do, so
    // either list fits either text.
    EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {}).status, 0);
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

// Where strace is, to kill the import at a system call of its choosing;
// empty when it is not installed.
std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Killed at every step of writing the set: at each opening, write, sync and
// rename in turn, as strace stops it (the call not made). Each step leaves
// what the random kills may, and the steps of the renames each of the
// states between the old set and the new.
TEST(KelpodImport, KilledAtEachStepOfWritingLeavesTheOldTextOrTheNewWhole) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // A sanitizer's own calls at the end of the run (the leak check's
  // tracer) would take the kills meant for the import's.
  if (kSanitized) GTEST_SKIP() << "the sanitizer makes system calls of its own";
  ScratchTree old_tree, new_tree;
  PutVersion(old_tree, 1, "2026-01-05");
  PutVersion(new_tree, 2, "2026-02-02");
  const auto old_set = SetOf(old_tree), new_set = SetOf(new_tree);
  ScratchTree tree;
  PutVersion(tree, 1, "2026-01-05");
  tree.Put("part.xml", PartDocument(2));
  std::map<std::string, int> seen;
  for (const char* call : {"openat", "write", "fsync", "renameat,renameat2,rename"}) {
    for (int when = 1;; ++when) {
      ASSERT_LT(when, 200) << call;
      for (const auto& [name, bytes] : old_set) tree.Put(name, bytes);
      std::vector<std::string> arguments = {
          "-f", "-o", "/dev/null", "-e",
          std::string("inject=") + call + ":error=EIO:signal=KILL:when=" + std::to_string(when),
          KELPOD_IMPORT_BINARY};
      for (const std::string& a : ImportArguments("2026-02-02")) arguments.push_back(a);
      RunResult run = RunIn(strace, tree.path(), arguments);
      const std::string state = StateOf(SetOf(tree), old_set, new_set);
      SCOPED_TRACE(std::string(call) + " " + std::to_string(when) +
                   ": list, trailer, text " + state);
      ASSERT_TRUE(state == "OOO" || state == "NOO" || state == "NNO" || state == "NNN");
      ++seen[state];
      // The two versions have the same headings, so either list fits
      // either text.
      EXPECT_EQ(RunIn(KELPOD_CHECK_BINARY, tree.path(), {}).status, 0);
      if (run.status != 128 + SIGKILL) {
        ASSERT_EQ(run.status, 0);  // fewer calls than `when`: the whole import ran
        EXPECT_EQ(state, "NNN");
        break;
      }
    }
  }
  for (const char* state : {"OOO", "NOO", "NNO", "NNN"}) EXPECT_GT(seen[state], 0) << state;
  ASSERT_EQ(RunIn(KELPOD_IMPORT_BINARY, tree.path(), ImportArguments("2026-02-02")).status, 0);
  EXPECT_EQ(Temporaries(tree), 0u);
}

struct Fed {
  int status = -1;
  std::string errors;     // standard error
  std::size_t taken = 0;  // the bytes it read before it stopped
};

// Runs kelpod-import on a named pipe fed `head` and then `filler` over and
// over, up to `total` bytes or until it stops reading, with its address
// space limited to `address_space` bytes.
Fed ImportFed(const ScratchTree& tree, const std::string& head, const std::string& filler,
              std::size_t total, long address_space) {
  Fed fed;
  const std::string pipe = tree.At("fed.xml");
  EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  int errors = open(tree.At("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = fork();
  if (pid == 0) {
    PrepareChild(errors, tree.path(), {});
    rlimit limit{static_cast<rlim_t>(address_space), static_cast<rlim_t>(address_space)};
    if (dup2(1, 2) != 2 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(kChildSetupFailed);
    execl(KELPOD_IMPORT_BINARY, KELPOD_IMPORT_BINARY, "--date", "2026-11-05", "-o", "P97",
          "fed.xml", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors);
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  // Opened once the program reads it (or not at all when it ends first).
  int fd = -1;
  int status = 0;
  bool ended = false;
  while (fd < 0 && !ended) {
    fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      usleep(1000);
    }
  }
  if (fd >= 0) {
    fcntl(fd, F_SETFL, 0);
    std::string_view next = head;
    while (fed.taken < total) {
      ssize_t wrote = write(fd, next.data(), next.size());
      if (wrote <= 0) break;
      fed.taken += static_cast<std::size_t>(wrote);
      next.remove_prefix(static_cast<std::size_t>(wrote));
      if (next.empty()) next = filler;
    }
    close(fd);
  }
  sigaction(SIGPIPE, &saved, nullptr);
  if (!ended) {
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
  }
  fed.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fed.errors = tree.Get("errors.txt").value_or("");
  unlink(pipe.c_str());
  unlink(tree.At("errors.txt").c_str());
  return fed;
}

TEST(KelpodImport, StopsReadingWhatNoDocumentHoldsInBoundedMemory) {
  if (kSanitized) {
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space";
  }
  ScratchTree tree;
  tree.Put("P97/KELPOD.SEC", "kept\r\n");
  const auto before = tree.Snapshot();
  const std::string part = "<DIV5 N=\"97\" TYPE=\"PART\"><HEAD>PART 97</HEAD>\n";
  std::string words;
  while (words.size() < 60000) words += "words of a paragraph ";
  constexpr long kMiB = 1 << 20;

  // A paragraph of a gigabyte: refused after its first MiB.
  Fed huge = ImportFed(tree, part + "<P>", words, 1024 * kMiB, 256 * kMiB);
  EXPECT_EQ(huge.status, 1) << huge.errors;
  EXPECT_NE(huge.errors.find("<P> holds more than 1 MiB of text in one piece"), std::string::npos)
      << huge.errors;
  EXPECT_LT(huge.taken, 64 * kMiB);
  EXPECT_EQ(tree.Snapshot(), before);

  // A comment of a gigabyte, which expat would hold whole: refused once
  // 32 MiB have gone by without an element or text.
  Fed comment = ImportFed(tree, part + "<!--", words, 1024 * kMiB, 256 * kMiB);
  EXPECT_EQ(comment.status, 1) << comment.errors;
  EXPECT_NE(comment.errors.find(":2:1: more than 32 MiB without an element or text"),
            std::string::npos)
      << comment.errors;
  EXPECT_LT(comment.taken, 64 * kMiB);
  EXPECT_EQ(tree.Snapshot(), before);

  // Paragraphs of a plausible size, but more of them than memory holds:
  // out of memory is a message and exit status 2, and nothing is written.
  Fed many = ImportFed(tree, part, "<P>" + words + "</P>\n", 120 * kMiB, 64 * kMiB);
  EXPECT_EQ(many.status, 2) << many.errors;
  EXPECT_NE(many.errors.find("kelpod-import: out of memory; nothing was written"),
            std::string::npos)
      << many.errors;
  EXPECT_EQ(tree.Snapshot(), before);
}

}  // namespace
}  // namespace kelpod
