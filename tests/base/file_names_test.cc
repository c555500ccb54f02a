#include "base/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raised.h"

namespace kelpod {
namespace {

using namespace std::string_literals;
using Parts = std::vector<std::string>;

// The working directory of every case: its own parts are longer than 8
// characters and hold a "+", which the rules never look at.
const std::string kWorking = "/srv/packet+bbs";

struct Case {
  Text name;
  Text rewritten;    // as the rules wrote it
  std::string base;  // the host directory the parts hang below
  Parts parts;
  int failure = 0;   // the RunError raised instead
  bool wildcard = false;
};

void Check(const Case& c) {
  SCOPED_TRACE(testing::Message() << "name \"" << c.name << "\"");
  if (c.failure != 0) {
    EXPECT_EQ(RaisedNumber([&] { (void)ApplyFileNameRules(c.name, kWorking); }), c.failure);
    return;
  }
  FileName got = ApplyFileNameRules(c.name, kWorking);
  EXPECT_EQ(got.rewritten, c.rewritten);
  EXPECT_EQ(got.path.base, c.base);
  EXPECT_EQ(got.path.parts, c.parts);
  EXPECT_EQ(got.name_part, c.parts.empty() ? "" : c.parts.back());
  EXPECT_EQ(got.has_wildcard, c.wildcard);
}

TEST(FileNameRules, DrivesSeparatorsAndDots) {
  const Case cases[] = {
      {"abc.out", "ABC.OUT", kWorking, {"ABC.OUT"}},
      {"C:abc.out", "C:ABC.OUT", kWorking, {"ABC.OUT"}},
      {"c:\\p97\\part97.txt", "C:\\P97\\PART97.TXT", "/", {"P97", "PART97.TXT"}},
      {"\\P97/Part97.Txt", "\\P97\\PART97.TXT", "/", {"P97", "PART97.TXT"}},
      {"/p97/sub\\x", "\\P97\\SUB\\X", "/", {"P97", "SUB", "X"}},
      {"p97\\x", "P97\\X", kWorking, {"P97", "X"}},
      {"D:ABC", "", "", {}, kDeviceUnavailable},
      {"a:\\ABC", "", "", {}, kDeviceUnavailable},
      // The root and the working directory themselves: names without parts.
      {"C:\\", "C:\\", "/", {}},
      {"\\", "\\", "/", {}},
      {"", "", kWorking, {}},
      {"C:", "C:", kWorking, {}},
      // "." is dropped, ".." drops the part before it.
      {".\\abc", "ABC", kWorking, {"ABC"}},
      {"p97\\.\\.\\abc", "P97\\ABC", kWorking, {"P97", "ABC"}},
      {"p97\\..\\abc", "ABC", kWorking, {"ABC"}},
      {"\\p97\\..\\abc", "\\ABC", "/", {"ABC"}},
      // Out of the working directory into its real parents, never above the root.
      {"..\\abc", "..\\ABC", "/srv", {"ABC"}},
      {"C:..\\..\\abc", "C:..\\..\\ABC", "/", {"ABC"}},
      {"x\\..\\..\\abc", "..\\ABC", "/srv", {"ABC"}},
      {"..\\..\\..\\abc", "", "", {}, kBadFileName},
      {"\\..", "", "", {}, kBadFileName},
      {"C:\\p97\\..\\..\\abc", "", "", {}, kBadFileName},
      // A part that begins with a dot and goes on.
      {".OUT", "", "", {}, kBadFileName},
      {"p97\\.profile", "", "", {}, kBadFileName},
      {"...", "", "", {}, kBadFileName},
      // An empty part is skipped, as the host skips it.
      {"p97\\\\abc", "P97\\ABC", kWorking, {"P97", "ABC"}},
      {"/p97//abc", "\\P97\\ABC", "/", {"P97", "ABC"}},
      {"p97\\", "P97", kWorking, {"P97"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(FileNameRules, EightThreeCharactersAndWildcards) {
  const Case cases[] = {
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT", kWorking, {"ABCDEFGH.TXT"}},
      {"ABCDEFGHI", "ABCDEFGH.I", kWorking, {"ABCDEFGH.I"}},
      {"abcdefghijklmn", "ABCDEFGH.IJK", kWorking, {"ABCDEFGH.IJK"}},
      {"ABCDEFGHI.OUT", "", "", {}, kBadFileName},
      {"ABCDEFGHI.", "", "", {}, kBadFileName},
      {"ABC.OUTX", "ABC.OUT", kWorking, {"ABC.OUT"}},
      {"ABC.OUT+", "ABC.OUT", kWorking, {"ABC.OUT"}},  // the cut comes first
      {"A.B.C", "", "", {}, kBadFileName},
      {"ABC.", "ABC", kWorking, {"ABC"}},
      {"p97directory\\x", "P97DIREC.TOR\\X", kWorking, {"P97DIREC.TOR", "X"}},
      {"A B.TXT", "A B.TXT", kWorking, {"A B.TXT"}},  // spaces are allowed
      {"\xe9t\xe9.txt", "\xe9T\xe9.TXT", kWorking, {"\xe9T\xe9.TXT"}},  // only a to z change
      {"AB+C.OUT", "", "", {}, kBadFileName},
      {"C:AB:C", "", "", {}, kBadFileName},
      {"A\tB", "", "", {}, kBadFileName},
      {"A\x1f", "", "", {}, kBadFileName},
      {"A\0B"s, "", "", {}, kBadFileName},
      {"p97\\A|B\\x", "", "", {}, kBadFileName},
      // Wildcards are noted, not refused: what they mean is the caller's rule.
      {"*.out", "*.OUT", kWorking, {"*.OUT"}, 0, true},
      {"p97\\LO.OU?", "P97\\LO.OU?", kWorking, {"P97", "LO.OU?"}, 0, true},
      {"ab*\\x", "AB*\\X", kWorking, {"AB*", "X"}, 0, true},
  };
  for (const Case& c : cases) Check(c);
  for (char forbidden : "\"+,:;<=>[]|"s) {
    Check({"AB"s + forbidden + "C", "", "", {}, kBadFileName});
  }
}

// "C:\" (3) and n parts of eight letters: 2 + 9n characters.
Text RootedName(int parts, const Text& last) {
  Text name = "C:\\";
  for (int i = 0; i < parts; ++i) name += "DDDDDDDD\\";
  return name + last;
}

TEST(FileNameRules, TheRewrittenNameHoldsAtMost129Characters) {
  Text at_limit = RootedName(13, "DDDDDDD.X");  // 3 + 117 + 9 = 129
  ASSERT_EQ(at_limit.size(), 129u);
  EXPECT_EQ(ApplyFileNameRules(at_limit, kWorking).rewritten, at_limit);
  EXPECT_EQ(RaisedNumber([&] { (void)ApplyFileNameRules(RootedName(13, "DDDDDDDD.X"), kWorking); }),
            kBadFileName);
  // Counted after rewriting: dropped parts and cut extensions do not count...
  Text dots;
  for (int i = 0; i < 80; ++i) dots += ".\\";
  EXPECT_EQ(ApplyFileNameRules(dots + "ABC", kWorking).rewritten, "ABC");
  EXPECT_EQ(ApplyFileNameRules(RootedName(13, "DDDDD.XYZZY"), kWorking).rewritten,
            RootedName(13, "DDDDD.XYZ"));
  // ...but a dot put in front of a ninth character does.
  EXPECT_EQ(RaisedNumber([&] { (void)ApplyFileNameRules(RootedName(13, "DDDDDDDDX"), kWorking); }),
            kBadFileName);
  // The working directory in front is not counted.
  std::string deep = "/" + std::string(300, 'w');
  EXPECT_EQ(ApplyFileNameRules("ABC", deep).path.base, deep);
}

}  // namespace
}  // namespace kelpod
