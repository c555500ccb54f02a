// User names that try to leave the working directory or hit other files.
// Whatever the name, a run creates, changes or removes nothing outside the
// working directory, and inside it nothing but the one reply file named
// after the user (and ERROR.LOG): each name gets its exact outcome.

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace kelpod::e2e {
namespace {

using namespace small;

const std::string kWork = "a/work/";
const std::string kHelpReply = kHelp + kTrailer + Lines({"", kBanner});

// The tree: a file of the same name as a reply one and two levels above the
// working directory, and in it the sysop's files, another user's reply, a
// reply stored in lower case and three links that lead out of it.
void PutTree(const ScratchTree& tree) {
  tree.Put("VICTIM.OUT", "two levels up\r\n");
  tree.Put("a/VICTIM.OUT", "one level up\r\n");
  tree.Put("a/KELPOD.CFG", kConfig);
  PutWorkingDirectory(tree, kWork);
  tree.Put(kWork + "OTHER.OUT", "another user's reply\r\n");
  tree.Put(kWork + "lower.out", "a reply stored in lower case\r\n");
  ::symlink("../VICTIM.OUT", tree.At(kWork + "LINK.OUT").c_str());  // to a file outside
  ::symlink("..", tree.At(kWork + "DIRLINK.OUT").c_str());          // to the directory above
  ::symlink("../NEW.OUT", tree.At(kWork + "DANGLE.OUT").c_str());   // to nothing, outside
}

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct NameCase {
  const char* why;
  std::string name;  // what follows "@"; the request is "@" name " *?"
  int status;
  std::string out;
  // The files of the working directory that change (nullopt: removed);
  // every other file of the tree stays as it was.
  Changes changes;
};

NameCase Refused(const char* why, std::string name) {
  return {why, std::move(name), 255, UntrappedReport("Bad file name"), {}};
}

NameCase Answered(const char* why, std::string name, std::string reply_file) {
  return {why, std::move(name), 0, "", {{std::move(reply_file), kHelpReply}}};
}

NameCase Trapped(const char* why, std::string name, int number, const std::string& message,
                 const std::string& reply_file) {
  return {why, std::move(name), 0, ScreenReport(number, message), {{"ERROR.LOG", LogRecord(number, reply_file)}}};
}

TEST(HostileNames, NothingOutsideTheWorkingDirectory) {
  const std::vector<NameCase> cases = {
      // Leaving the directory.
      Refused("a climb alone: the part begins with a dot", ".."),
      Refused("a climb to a file above", "../VICTIM"),
      Refused("a climb with the other separator", "..\\VICTIM"),
      Refused("two climbs", "../../VICTIM"),
      Refused("a name from the root", "/tmp/VICTIM"),
      Refused("a name from the root with the other separator", "\\VICTIM"),
      Refused("a directory part", "P97/PART97"),
      Refused("drive C", "C:VICTIM"),
      Refused("another drive: refused for its drive part before it is looked for", "D:VICTIM"),
      Refused("a drive and the root", "C:\\VICTIM"),
      // Wildcards: taken literally, never matching another user's reply.
      Trapped("a star: nothing is removed, and the reply cannot be opened", "*", 64, "Bad file name", "*.OUT"),
      Trapped("a question mark", "?", 64, "Bad file name", "?.OUT"),
      Trapped("a star after a beginning", "OTH*", 64, "Bad file name", "OTH*.OUT"),
      // Names that are devices elsewhere are plain files here.
      Answered("CON", "CON", "CON.OUT"),
      Answered("NUL", "NUL", "NUL.OUT"),
      Answered("COM1", "COM1", "COM1.OUT"),
      Answered("LPT1", "LPT1", "LPT1.OUT"),
      Answered("CLOCK$", "CLOCK$", "CLOCK$.OUT"),
      // Characters.
      Refused("a control character", "A\x01" "B"),
      Refused("a tab", "A\tB"),
      Refused("an escape", "A\x1b[2J"),
      Refused("a line feed", "A\nB"),
      {"a carriage return ends the request line: no command, the silent exit", "ABC\r", 0, "", {}},
      Refused("a plus", "A+B"),
      Refused("a bar", "A|B"),
      Refused("angle brackets", "<AB>"),
      Refused("a double quote", "A\"B"),
      Refused("a semicolon", "A;B"),
      Refused("an equals sign", "A=B"),
      Refused("square brackets", "[AB]"),
      Refused("a comma", "A,B"),
      Answered("punctuation that names may hold", "~$!#%&-", "~$!#%&-.OUT"),
      Answered("bytes above 127 pass unchanged", "\xe9T\xe9", "\xe9T\xe9.OUT"),
      Answered("DEL passes", "AB\x7f", "AB\x7f.OUT"),
      // Lengths and the 8.3 rules.
      Answered("eight characters", "ABCDEFGH", "ABCDEFGH.OUT"),
      Refused("nine characters: the dot put in front of the ninth makes .OUT a second dot", "ABCDEFGHI"),
      Refused("300 characters", std::string(300, 'A')),
      Refused("a name with a dot: .OUT is a second one", "OTHER.X"),
      Refused("another user's whole reply name", "OTHER.OUT"),
      Refused("a name ending in a dot", "OTHER."),
      Answered("an empty name is LO", "", "LO.OUT"),
      // Other files of the directory.
      {"another user's name is that user's: the old reply goes", "OTHER", 0, "", {{"OTHER.OUT", kHelpReply}}},
      {"lower case folds onto the reply stored in lower case, which goes",
       "lower",
       0,
       "",
       {{"lower.out", std::nullopt}, {"LOWER.OUT", kHelpReply}}},
      Answered("a name like the setup file's", "KELPOD", "KELPOD.OUT"),
      Answered("a name like the log's", "ERROR", "ERROR.OUT"),
      Answered("a name like the data directory's", "P97", "P97.OUT"),
      // Links a sysop left in the directory: never followed out of it.
      {"a link to a file outside: the link goes, not the file",
       "LINK",
       0,
       "",
       {{"LINK.OUT", kHelpReply}}},
      Trapped("a link to a directory outside", "DIRLINK", 75, "Path/File access error", "DIRLINK.OUT"),
      Trapped("a link to nothing outside: nothing is made there", "DANGLE", 75, "Path/File access error", "DANGLE.OUT"),
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchTree tree;
    PutTree(tree);
    std::map<std::string, std::string> before = tree.Snapshot();
    std::map<std::string, std::string> want = before;
    for (const auto& [name, bytes] : c.changes) {
      if (bytes) {
        want[kWork + name] = *bytes;
      } else {
        want.erase(kWork + name);
      }
    }

    RunResult run = RunIn(kProgram, tree.At(kWork), {"@" + c.name, "*?"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(SameBytes(run.out, c.out)) << "standard output";
    std::map<std::string, std::string> after = tree.Snapshot();
    for (const std::string& name : Changed(want, after)) {
      EXPECT_TRUE(SameBytes(after.count(name) ? std::optional(after.at(name)) : std::nullopt,
                            want.count(name) ? std::optional(want.at(name)) : std::nullopt))
          << name;
    }
  }
}

}  // namespace
}  // namespace kelpod::e2e
