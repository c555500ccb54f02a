// The model of FBB's reader that the mail fuzz target checks kelpod-mail's
// writing against: on hand-written import files it reads as FBB does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fbb_reader.h"

namespace kelpod {
namespace {

using namespace std::string_literals;

TEST(FbbReader, ReadsAnImportFileAsFbbDoes) {
  struct Case {
    std::string mail_in;
    std::vector<std::vector<std::string>> messages;  // command, title, then the text
    int aborted, unended;
    std::vector<std::string> stray;
  } cases[] = {
      {"SP N0CALL < P97\nPart 97: I\none\n\ntwo\n/EX\n",
       {{"SP N0CALL < P97", "Part 97: I", "one", "", "two"}}, 0, 0, {}},
      // empty lines and /AB between messages are skipped; /ex in any case ends one
      {"\n/AB\nSP A < P97\nt\n/ex\n\n/AB\nSP B @ W1BBS < P97\nu\nx\n/Ex more\n",
       {{"SP A < P97", "t"}, {"SP B @ W1BBS < P97", "u", "x"}}, 0, 0, {}},
      // /AB in a message throws it away, with the lines before it
      {"SP A < P97\nt\nhalf a rep\n/AB\nSP B < P97\nu\n/EX\n", {{"SP B < P97", "u"}}, 1, 0, {}},
      {"SP A < P97\nt\n/abort\nSP B < P97\nu\n/EX\n", {{"SP B < P97", "u"}}, 1, 0, {}},
      // a line holding another's command line is text of the message it is in
      {"SP A < P97\nt\nSP B < P97\n/EX\n", {{"SP A < P97", "t", "SP B < P97"}}, 0, 0, {}},
      // 79 bytes are a line: what follows is tested as the start of one
      {"SP A < P97\nt\n" + std::string(79, 'x') + "/EX\nmore\n/EX\n",
       {{"SP A < P97", "t", std::string(79, 'x')}}, 0, 0, {"more", "/EX"}},
      {"SP A < P97\nt\n" + std::string(79, 'x') + "\n/EX\n",
       {{"SP A < P97", "t", std::string(79, 'x'), ""}}, 0, 0, {}},
      {"SP A < P97\nt\n" + std::string(78, 'x') + " /EX\n/EX\n",
       {{"SP A < P97", "t", std::string(78, 'x') + " "}}, 0, 0, {"/EX"}},
      // NUL ends a line's text; a line with Ctrl-Z is swallowed, /EX and all
      {"SP A < P97\nt\nab\0/EX\n/\0EX\n/EX\n"s, {{"SP A < P97", "t", "ab", "/"}}, 0, 0, {}},
      {"SP A < P97\nt\n/EX\x1A\nx\n/EX\n", {{"SP A < P97", "t", "x"}}, 0, 0, {}},
      // a message cut short by the end of the file is never taken; a CR is text
      {"SP A < P97\nt\r\n/EX\r\nSP B < P97\nu\n", {{"SP A < P97", "t\r"}}, 0, 1, {}},
      {"junk\nSP A < P97\nt\n/EX", {{"SP A < P97", "t"}}, 0, 0, {"junk"}},
  };
  for (const Case& c : cases) {
    FbbRead read = ReadAsFbb(c.mail_in);
    std::vector<std::vector<std::string>> messages;
    for (const FbbMessage& m : read.messages) {
      messages.push_back({m.command, m.title});
      messages.back().insert(messages.back().end(), m.lines.begin(), m.lines.end());
    }
    EXPECT_EQ(messages, c.messages) << ::testing::PrintToString(c.mail_in);
    EXPECT_EQ(read.aborted, c.aborted) << ::testing::PrintToString(c.mail_in);
    EXPECT_EQ(read.unended, c.unended) << ::testing::PrintToString(c.mail_in);
    EXPECT_EQ(read.stray, c.stray) << ::testing::PrintToString(c.mail_in);
  }
}

}  // namespace
}  // namespace kelpod
