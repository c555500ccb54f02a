// The program under faults: a full disk, no descriptors left, read-only
// files, names that are directories or files of the wrong kind, a file that
// vanishes between its test and its opening, and lines too long for a text.
// Each run gets its exact screen output, exit status, log and reply, and
// leaves every other file as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

using namespace small;

// A file of the working directory replaced by other bytes, or by a
// directory when `bytes` is nullopt.
void Replace(const ScratchTree& tree, const std::string& relative,
             const std::optional<std::string>& bytes) {
  ::unlink(tree.At(relative).c_str());
  tree.Put(bytes ? relative : relative + "/", bytes.value_or(""));
}

std::string Numbered(const std::string& what, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += what + " line " + std::to_string(i) + " of " + std::to_string(count) + ", padded out.\r\n";
  }
  return text;
}

// Ten old records: a log with history in front of the new record.
std::string OldLog() {
  std::string log;
  for (int i = 0; i < 10; ++i) log += LogRecord(53, "P97/PART97.TXT");
  return log;
}

const std::string kLongHelp = Numbered("Help", 60);
const std::string kLongSection = "97.1 Basis and purpose.\r\n" + Numbered("Section", 60);
const std::string kLongLine(40000, 'x');

const std::string kNotice = Lines({"The following information may have been updated recently, to be sure",
                                   "You may wish to check official FCC records", ""});
// The reply to "*97.1" up to its trailer.
const std::string kSectionOneBody =
    kNotice + Lines({"97.1 Basis and purpose.", "The rules and regulations in this part are designed", ""});
const std::string kNotSupplied =
    Lines({"Sorry, the Part 97 Database has not been supplied by the sysop", "", kBanner});
const std::string kHelpReply = kHelp + kTrailer + Lines({"", kBanner});

struct FaultCase {
  const char* name;
  // Run on top of the working directory of PutWorkingDirectory.
  std::function<void(const ScratchTree&)> setup;
  std::vector<std::string> request;
  RunLimits limits;
  int status;
  std::string out;
  std::optional<std::string> log;    // ERROR.LOG afterwards; nullopt: none
  std::optional<std::string> reply;  // ABC.OUT afterwards; nullopt: none
  // Removed by another program right as the run opens it for reading.
  std::string vanishes = "";
  // What takes its place then: a link to this (nothing when empty).
  std::string replaced_by = "";
  // Further files the run (or its set-up) may change.
  std::vector<std::string> also_changed = {};
};

const auto kNothing = [](const ScratchTree&) {};

// Whether `path` names `entry` (alone, or as its last part).
bool EndsWithEntry(const std::string& path, const std::string& entry) {
  return path == entry || (path.size() > entry.size() && path.compare(path.size() - entry.size(), entry.size(), entry) == 0 &&
                           path[path.size() - entry.size() - 1] == '/');
}

// Runs the program traced: when it is about to open a file named `entry`
// for reading only, the file at `path` is removed first, as if another
// program had deleted it between the existence test and the opening.
RunResult RunRemovingOnOpen(const std::string& directory, const std::vector<std::string>& arguments,
                            const std::string& entry, const std::string& path, const std::string& link_to,
                            bool& removed) {
  removed = false;
  return RunTraced(directory, arguments, [&](const SyscallEntry& call) {
    if (!removed && call.IsOpen() && (call.OpenFlags() & O_ACCMODE) == O_RDONLY &&
        (call.OpenFlags() & O_DIRECTORY) == 0 && EndsWithEntry(call.String(call.OpenName()), entry)) {
      removed = ::unlink(path.c_str()) == 0 && (link_to.empty() || ::symlink(link_to.c_str(), path.c_str()) == 0);
    }
  });
}

void ExpectCase(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  ScratchTree tree;
  PutWorkingDirectory(tree);
  c.setup(tree);
  std::map<std::string, std::string> before = tree.Snapshot();

  RunResult run;
  if (c.vanishes.empty()) {
    run = RunIn(kProgram, tree.path(), c.request, c.limits);
  } else {
    if (!kCanTrace) GTEST_SKIP() << "tracing the program is written for x86-64";
    std::string entry = c.vanishes.substr(c.vanishes.rfind('/') + 1);
    bool removed = false;
    run = RunRemovingOnOpen(tree.path(), c.request, entry, tree.At(c.vanishes), c.replaced_by, removed);
    EXPECT_TRUE(removed) << c.vanishes << " was never opened for reading";
  }

  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(SameBytes(run.out, c.out)) << "standard output";
  EXPECT_TRUE(SameBytes(tree.Get("ERROR.LOG"), c.log)) << "ERROR.LOG";
  EXPECT_TRUE(SameBytes(tree.Get("ABC.OUT"), c.reply)) << "ABC.OUT";
  // Nothing else changes, appears or disappears.
  std::set<std::string> allowed{"ABC.OUT", "ERROR.LOG", c.vanishes};
  allowed.insert(c.also_changed.begin(), c.also_changed.end());
  for (const std::string& name : Changed(before, tree.Snapshot())) {
    EXPECT_TRUE(allowed.count(name)) << name << " changed";
  }
}

void ExpectCases(const std::vector<FaultCase>& cases) {
  for (const FaultCase& c : cases) ExpectCase(c);
}

const std::vector<std::string> kHelpRequest = {"@ABC", "*?"};
const std::vector<std::string> kSectionRequest = {"@ABC", "*97.1"};
// "ABC*S.OUT" holds a wildcard: the "What?" reply cannot open it (64).
const std::vector<std::string> kBadReplyName = {"@ABC*S"};

TEST(Faults, DiskFull) {
  std::size_t old_size = OldLog().size();
  const std::string marked_log = OldLog() + "\x1a" + "0123456789";
  ExpectCases({
      {"disk full in the middle of a help reply",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.REP", kLongHelp); }, kHelpRequest, {1000, -1}, 0,
       ScreenReport(61, "Disk full"), LogRecord(61, "P97/KELPOD.REP"), kLongHelp.substr(0, 1000)},
      {"disk full in the middle of a look-up reply",
       [](const ScratchTree& t) { Replace(t, "P97/PART97.TXT", kLongSection); }, kSectionRequest, {1000, -1}, 0,
       ScreenReport(61, "Disk full"), LogRecord(61, "P97/PART97.TXT"), (kNotice + kLongSection).substr(0, 1000)},
      {"disk full part way through the log's record: the part is taken back",
       [](const ScratchTree& t) { t.Put("ERROR.LOG", OldLog()); }, kBadReplyName,
       {static_cast<long>(old_size) + 20, -1}, 255,
       ScreenReport(64, "Bad file name") + UntrappedReport("Disk full"), OldLog(), std::nullopt},
      {"a log as large as the disk allows",
       [](const ScratchTree& t) { t.Put("ERROR.LOG", OldLog()); }, kBadReplyName,
       {static_cast<long>(old_size), -1}, 255,
       ScreenReport(64, "Bad file name") + UntrappedReport("Disk full"), OldLog(), std::nullopt},
      {"disk full while the record overwrites the log's end-of-file mark: the mark comes back",
       [&](const ScratchTree& t) { t.Put("ERROR.LOG", marked_log); }, kBadReplyName,
       {static_cast<long>(marked_log.size()), -1}, 255,
       ScreenReport(64, "Bad file name") + UntrappedReport("Disk full"), marked_log, std::nullopt},
      // The trailer's over-long line fails the look-up with its short reply
      // still buffered; the log's first step, closing it, then meets the
      // full disk: that failure ends the run untrapped, and no record is
      // made.
      {"disk full as the log closes the reply",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.TRL", kLongLine); }, kSectionRequest, {100, -1}, 255,
       "Execution Error # 5  Illegal function call\r\n" + UntrappedReport("Disk full"), std::nullopt,
       kSectionOneBody.substr(0, 100)},
  });
}

TEST(Faults, NoDescriptorLeft) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  // The program holds no descriptor but those of its open files: with
  // standard input, output and error taking three, a limit of 4 leaves one,
  // enough for every file that is open alone.
  const std::string old_reply = Lines({"An old reply."});
  ExpectCases({
      // Existence tests and deletion need none.
      {"none at all: the stale reply goes, the configuration cannot be read",
       [&](const ScratchTree& t) { t.Put("ABC.OUT", old_reply); }, kHelpRequest, {-1, 3}, 255,
       UntrappedReport("Too many files"), std::nullopt, std::nullopt},
      {"one: the help reply and its trailer cannot be open at once", kNothing, kHelpRequest, {-1, 4}, 0,
       ScreenReport(67, "Too many files"), LogRecord(67, "P97/KELPOD.TRL"), ""},
      // The trailer is not left out of the reply as if it were missing.
      {"one: the look-up's reply and trailer cannot be open at once", kNothing, kSectionRequest, {-1, 4}, 0,
       ScreenReport(67, "Too many files"), LogRecord(67, "P97/KELPOD.TRL"), kSectionOneBody},
      {"one is enough for the \"What?\" reply", kNothing, {"@ABC", "*X"}, {-1, 4}, 0, "", std::nullopt,
       Lines({"*** What?", "97 ? for help"})},
      {"two are enough for a look-up", kNothing, kSectionRequest, {-1, 5}, 0, "", std::nullopt, SectionOneReply()},
      {"two are enough for help", kNothing, kHelpRequest, {-1, 5}, 0, "", std::nullopt, kHelpReply},
  });
}

TEST(Faults, NoDescriptorLeftForTheDataInTheWorkingDirectory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  const std::string old_reply = Lines({"An old reply."});
  ExpectCases({
      // One descriptor is enough for every step before the trailer, which
      // must be made while the reply is open.
      {"one: the help reply and a trailer to be made cannot be open at once",
       [](const ScratchTree& t) { Replace(t, "KELPOD.CFG", "  \r\nPART97.TXT\r\n"); }, kHelpRequest, {-1, 4}, 0,
       ScreenReport(67, "Too many files"), LogRecord(67, "KELPOD.TRL"), ""},
      {"none at all, and no configuration: the stale reply goes, the setup message",
       [&](const ScratchTree& t) {
         t.Put("ABC.OUT", old_reply);
         ::unlink(t.At("KELPOD.CFG").c_str());
       },
       kHelpRequest, {-1, 3}, 0, "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n",
       std::nullopt, std::nullopt},
  });
}

TEST(Faults, ADataDirectoryThatMayBeSearchedButNotRead) {
  // Root may read any directory: the program then runs as another user,
  // who owns the tree.
  const long user = ::geteuid() == 0 ? 65534 : -1;
  if (user >= 0 && !UserMayRun(kProgram, user)) {
    GTEST_SKIP() << "user " << user << " cannot reach " << kProgram;
  }
  const auto search_only = [&](const ScratchTree& t) {
    ::unlink(t.At("P97/KELPOD.TRL").c_str());  // one to be made
    if (user >= 0 && ::chown(t.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
      ADD_FAILURE() << "chown";
    }
    for (const char* name : {"KELPOD.CFG", "P97", "P97/PART97.TXT", "P97/KELPOD.SEC", "P97/KELPOD.REP"}) {
      if (user >= 0 && ::chown(t.At(name).c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
        ADD_FAILURE() << "chown " << name;
      }
    }
    if (::chmod(t.At("P97").c_str(), 0300) != 0) ADD_FAILURE() << "chmod";
  };
  const auto refused = [&](const ScratchTree& t) {
    search_only(t);
    if (::chmod(t.At("P97").c_str(), 0) != 0) ADD_FAILURE() << "chmod";
  };
  RunLimits as_owner;
  as_owner.user = user;
  ExpectCases({
      {"a look-up finds its files by their names", search_only, kSectionRequest, as_owner, 0, "", std::nullopt,
       kSectionOneBody + Lines({kBanner}), "", "", {"P97/"}},
      {"help makes the trailer and finds the help text", search_only, kHelpRequest, as_owner, 0, "", std::nullopt,
       kHelp + Lines({"", kBanner}), "", "", {"P97/", "P97/KELPOD.TRL"}},
      // Not even searching: refused access, never a missing directory.
      {"no access at all: help", refused, kHelpRequest, as_owner, 0, ScreenReport(75, "Path/File access error"),
       LogRecord(75, "P97/KELPOD.TRL"), "", "", "", {"P97/"}},
      {"no access at all: a look-up finds no file", refused, kSectionRequest, as_owner, 0, "", std::nullopt,
       kNotSupplied, "", "", {"P97/"}},
  });
}

TEST(Faults, ReadOnlyFiles) {
  const std::string old_reply = Lines({"An old reply."});
  ExpectCases({
      {"a read-only stale reply stays, untrapped",
       [&](const ScratchTree& t) {
         t.Put("ABC.OUT", old_reply);
         t.MakeReadOnly("ABC.OUT");
       },
       kHelpRequest, {}, 255, UntrappedReport("Path/File access error"), std::nullopt, old_reply},
      {"a read-only trailer stops the help reply", [](const ScratchTree& t) { t.MakeReadOnly("P97/KELPOD.TRL"); },
       kHelpRequest, {}, 0, ScreenReport(75, "Path/File access error"), LogRecord(75, "P97/KELPOD.TRL"), ""},
      {"a read-only trailer is read by the look-up", [](const ScratchTree& t) { t.MakeReadOnly("P97/KELPOD.TRL"); },
       kSectionRequest, {}, 0, "", std::nullopt, SectionOneReply()},
      {"a read-only help text is read", [](const ScratchTree& t) { t.MakeReadOnly("P97/KELPOD.REP"); },
       kHelpRequest, {}, 0, "", std::nullopt, kHelpReply},
      {"a read-only log is kept; the failure in the log is reported untrapped",
       [](const ScratchTree& t) {
         t.Put("ERROR.LOG", OldLog());
         t.MakeReadOnly("ERROR.LOG");
       },
       kBadReplyName, {}, 255, ScreenReport(64, "Bad file name") + UntrappedReport("Path/File access error"),
       OldLog(), std::nullopt},
  });
}

TEST(Faults, NamesOfTheWrongKind) {
  const auto data_directory_is_a_file = [](const ScratchTree& t) {
    Replace(t, "KELPOD.CFG", "DDIR/\r\nPART97.TXT\r\n");
    t.Put("DDIR", "a file, not a directory\r\n");
  };
  const std::string listed =
      Lines({"Sections available in resident Part 97 database are:", "", "SUBPART A--GENERAL PROVISIONS",
             "97.1 Basis and purpose.", "97.3 Definitions.", ""}) +
      kTrailer + Lines({kBanner});
  ExpectCases({
      {"a data directory that is a file: help", data_directory_is_a_file, kHelpRequest, {}, 0,
       ScreenReport(76, "Path not found"), LogRecord(76, "DDIR/KELPOD.TRL"), ""},
      {"a data directory that is a file: look-up", data_directory_is_a_file, kSectionRequest, {}, 0, "",
       std::nullopt, kNotSupplied},
      {"a data directory that is a file: section list", data_directory_is_a_file, {"@ABC", "*S"}, {}, 0, "",
       std::nullopt, kNotSupplied},
      {"a regulation file that is a directory",
       [](const ScratchTree& t) {
         Replace(t, "KELPOD.CFG", "P97/\r\nRULES.TXT\r\n");
         t.Put("P97/RULES.TXT/", "");
       },
       kSectionRequest, {}, 0, "", std::nullopt,
       Lines({"Sorry, the Part 97 Database has not been supplied by the sysop", ""}) + kTrailer + Lines({kBanner})},
      {"a section list that is a directory: the list comes from the scan",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.SEC", std::nullopt); }, {"@ABC", "*S"}, {}, 0, "",
       std::nullopt, listed},
      {"a help file that is a directory",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.REP", std::nullopt); }, kHelpRequest, {}, 0, "",
       std::nullopt,
       Lines({"The information file has not been provided by the sysop at this time", "", kBanner})},
      {"a trailer that is a directory: help", [](const ScratchTree& t) { Replace(t, "P97/KELPOD.TRL", std::nullopt); },
       kHelpRequest, {}, 0, ScreenReport(75, "Path/File access error"), LogRecord(75, "P97/KELPOD.TRL"), ""},
      {"a trailer that is a directory: look-up",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.TRL", std::nullopt); }, kSectionRequest, {}, 0, "",
       std::nullopt, kSectionOneBody + Lines({kBanner})},
      {"a log that is a directory", [](const ScratchTree& t) { t.Put("ERROR.LOG/", ""); }, kBadReplyName, {}, 255,
       ScreenReport(64, "Bad file name") + UntrappedReport("Path/File access error"), std::nullopt, std::nullopt},
      {"a configuration that is a directory is not found",
       [](const ScratchTree& t) { Replace(t, "KELPOD.CFG", std::nullopt); }, kHelpRequest, {}, 0,
       "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n", std::nullopt,
       std::nullopt},
      {"a reply file name taken by a directory", [](const ScratchTree& t) { t.Put("ABC.OUT/", ""); },
       kHelpRequest, {}, 0, ScreenReport(75, "Path/File access error"), LogRecord(75, "ABC.OUT"), std::nullopt},
  });
}

TEST(Faults, FileVanishesBetweenTestAndOpening) {
  ExpectCases({
      {"the regulation text", kNothing, kSectionRequest, {}, 0, ScreenReport(53, "File NOT found"),
       LogRecord(53, "P97/PART97.TXT"), std::nullopt, "P97/PART97.TXT"},
      {"the section list", kNothing, {"@ABC", "*S"}, {}, 0, ScreenReport(53, "File NOT found"),
       LogRecord(53, "P97/KELPOD.SEC"), std::nullopt, "P97/KELPOD.SEC"},
      {"the trailer of a look-up", kNothing, kSectionRequest, {}, 0, ScreenReport(53, "File NOT found"),
       LogRecord(53, "P97/KELPOD.TRL"), kSectionOneBody, "P97/KELPOD.TRL"},
      {"the help text", kNothing, kHelpRequest, {}, 0, ScreenReport(53, "File NOT found"),
       LogRecord(53, "P97/KELPOD.REP"), "", "P97/KELPOD.REP"},
      {"the trailer of a help reply, after it was made sure of", kNothing, kHelpRequest, {}, 0,
       ScreenReport(53, "File NOT found"), LogRecord(53, "P97/KELPOD.TRL"), kHelp, "P97/KELPOD.TRL"},
      {"the configuration, untrapped", kNothing, kHelpRequest, {}, 255, UntrappedReport("File not found"),
       std::nullopt, std::nullopt, "KELPOD.CFG"},
      // What was opened counts, not what the test saw.
      {"the regulation text becomes a device", kNothing, kSectionRequest, {}, 0,
       ScreenReport(75, "Path/File access error"), LogRecord(75, "P97/PART97.TXT"), std::nullopt, "P97/PART97.TXT",
       "/dev/zero"},
      {"the regulation text becomes a link to nothing", kNothing, kSectionRequest, {}, 0,
       ScreenReport(53, "File NOT found"), LogRecord(53, "P97/PART97.TXT"), std::nullopt, "P97/PART97.TXT",
       "NOWHERE.TXT"},
  });
}

TEST(Faults, LinesTooLongForAText) {
  const std::string longest(32767, 'h');
  ExpectCases({
      {"in the configuration, untrapped",
       [](const ScratchTree& t) { Replace(t, "KELPOD.CFG", kLongLine + "\r\nPART97.TXT\r\n"); }, kHelpRequest, {},
       255, UntrappedReport("Illegal function call"), std::nullopt, std::nullopt},
      {"a request line of the longest text", kNothing, {"@ABC", "*97.1", std::string(32767 - 11, 'Z')}, {}, 0,
       "", std::nullopt, SectionOneReply()},
      {"a request line one byte longer, untrapped", kNothing, {"@ABC", "*97.1", std::string(32768 - 11, 'Z')}, {},
       255, UntrappedReport("Illegal function call"), std::nullopt, std::nullopt},
      {"in the request line, untrapped", kNothing, {"@ABC", std::string("*").append(40000, '9')}, {}, 255,
       UntrappedReport("Illegal function call"), std::nullopt, std::nullopt},
      {"in the regulation text, before the section",
       [](const ScratchTree& t) { Replace(t, "P97/PART97.TXT", kLongLine + "\r\n" + kRules); }, kSectionRequest,
       {}, 0, ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/PART97.TXT"), std::nullopt},
      {"in the section itself, too long for the gathered text",
       [](const ScratchTree& t) {
         Replace(t, "P97/PART97.TXT", std::string("97.1 Basis and purpose.\r\n").append(32700, 's').append("\r\n"));
       },
       kSectionRequest, {}, 0, ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/PART97.TXT"),
       std::nullopt},
      {"in the section list", [](const ScratchTree& t) { Replace(t, "P97/KELPOD.SEC", kSections + kLongLine); },
       {"@ABC", "*S"}, {}, 0, ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/KELPOD.SEC"),
       std::nullopt},
      {"in the help text: the lines before it stay in the reply",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.REP", kHelp + kLongLine + "\r\nlast\r\n"); },
       kHelpRequest, {}, 0, ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/KELPOD.REP"), kHelp},
      {"in the trailer of a help reply",
       [](const ScratchTree& t) { Replace(t, "P97/KELPOD.TRL", kLongLine); }, kHelpRequest, {}, 0,
       ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/KELPOD.TRL"), kHelp},
      {"in the trailer of a look-up", [](const ScratchTree& t) { Replace(t, "P97/KELPOD.TRL", kLongLine); },
       kSectionRequest, {}, 0, ScreenReport(5, "Illegal function call"), LogRecord(5, "P97/KELPOD.TRL"),
       kSectionOneBody},
      {"a help line of the longest text is copied whole",
       [&](const ScratchTree& t) { Replace(t, "P97/KELPOD.REP", longest + "\r\n"); }, kHelpRequest, {}, 0, "",
       std::nullopt, longest + "\r\n" + kTrailer + Lines({"", kBanner})},
      {"in the log, which is only appended to",
       [](const ScratchTree& t) { t.Put("ERROR.LOG", kLongLine); }, kBadReplyName, {}, 0,
       ScreenReport(64, "Bad file name"), kLongLine + LogRecord(64, "KELPOD.CFG"), std::nullopt},
  });
}

// Another program's POSIX lock on ERROR.LOG is waited for a few seconds,
// then the failure in the log ends the run untrapped.
TEST(Faults, ALogLockedByAnotherProgramForLong) {
  ScratchTree tree;
  PutWorkingDirectory(tree);
  tree.Put("ERROR.LOG", OldLog());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(tree.At("ERROR.LOG").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char c = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'X';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    (void)!::read(release[0], &c, 1);  // until the test lets go
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  RunResult run = RunIn(kProgram, tree.path(), kBadReplyName);
  ::close(release[1]);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(SameBytes(run.out, ScreenReport(64, "Bad file name") + UntrappedReport("Permission denied")));
  EXPECT_TRUE(SameBytes(tree.Get("ERROR.LOG"), OldLog()));
}

// A working directory removed under the run holds nothing: no stale reply
// to test for, no configuration.
TEST(Faults, AWorkingDirectoryRemovedUnderTheRun) {
  ScratchTree tree;
  tree.Put("x/", "");
  RunLimits limits;
  limits.remove_working_directory = true;
  RunResult run = RunIn(kProgram, tree.At("x"), kHelpRequest, limits);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\a*** Kelpod ERROR *** Can't find setup file, have you edited Kelpod.cfg ? \r\n");
}

// Names stored in lower case beside a thousand other files: each directory
// is listed once in a run at most, however often a name is not found as
// written.
TEST(Faults, EachDirectoryIsListedOnceARunAtMost) {
  if (!kCanTrace) GTEST_SKIP() << "tracing the program is written for x86-64";
  ScratchTree tree;
  tree.Put("kelpod.cfg", kConfig);
  tree.Put("p97/part97.txt", kRules);
  tree.Put("p97/kelpod.rep", kHelp);
  tree.Put("p97/kelpod.trl", kTrailer);
  for (int i = 0; i < 1000; ++i) {
    std::string name = std::to_string(i);
    name += ".OUT";
    tree.Put(name, "");
  }
  for (const std::vector<std::string>& request :
       {kHelpRequest, kSectionRequest, std::vector<std::string>{"@ABC", "*S"}}) {
    SCOPED_TRACE(request[1]);
    std::map<std::string, int> listings;
    RunResult run = RunTraced(tree.path(), request, [&](const SyscallEntry& call) {
      if (call.IsOpen() && (call.OpenFlags() & O_DIRECTORY) != 0) ++listings[call.String(call.OpenName())];
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(listings.empty());
    for (const auto& [directory, count] : listings) EXPECT_EQ(count, 1) << directory;
  }
}

// Two separators in a row are one, as the host takes them.
TEST(Faults, AnEmptyPartOfThePathIsSkipped) {
  ExpectCases({
      {"in the data directory", [](const ScratchTree& t) { Replace(t, "KELPOD.CFG", "P97//\r\nPART97.TXT\r\n"); },
       kSectionRequest, {}, 0, "", std::nullopt, SectionOneReply()},
  });
}

}  // namespace
}  // namespace kelpod::e2e
