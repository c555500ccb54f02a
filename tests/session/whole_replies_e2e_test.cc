// Only whole replies reach the user: a run cut short by a full disk (which
// kelpod traps, logs and ends with status 0), or a program that leaves part
// of a reply and says nothing, gives the one "not available" line through
// kelpod-session, for kelpod's requests and the adapters' own alike, and
// the sysop's log says why.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_harness.h"

namespace kelpod {
namespace {

// A program in `tree` that runs as `script` says.
std::string Program(const ScratchTree& tree, const std::string& name, const std::string& script) {
  tree.Put(name, "#!/bin/sh\n" + script);
  chmod(tree.At(name).c_str(), 0755);
  return tree.At(name);
}

TEST(WholeReplies, AReplyCutShortIsNeverSent) {
  ServerTree server;
  server.PutBoth("ERROR.LOG", "");
  std::string text = "97.1 Short.\r\n\r\n(a) One.\r\n\r\n97.119 Long.\r\n\r\n";
  for (char marker = 'a'; marker <= 'z'; ++marker) {
    text += '(';
    text += marker;
    text += ") ";
    text.append(200, marker);
    text += "\r\n\r\n";
  }
  server.PutBoth("P97/PART97.TXT", text);
  ScratchTree programs;
  chmod(programs.path().c_str(), 0755);  // for the user a root session becomes
  // a file may grow to 2,000 bytes: the error log has room for its
  // records, the reply for 97.1, but not the one for 97.119
  const std::string full_disk = Program(
      programs, "full-disk", "exec prlimit --fsize=2000 -- " + ServerProgram() + " \"$@\"\n");
  // a cut reply and nothing on the console, status 0
  const std::string silent = Program(
      programs, "silent",
      "printf 'The following information may have been updated recently, to be sure\\r\\n"
      "You may wish to check official FCC records\\r\\n\\r\\n97.119 Station' > \"${1#@}.OUT\"\n");
  struct Case {
    std::string program, log;
  } cases[] = {
      {full_disk, "N0CALL console: \"Execution Error # 61  Disk full\""},
      {silent, "N0CALL reply not sent: it is not whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Conversation talk = Converse(
        Channel::kPipes, SessionArguments(server, {"-c", "N0CALL", "-k", c.program}),
        "97.119\r97.119(a)\r97.1\rB\r");
    // 97.1 is short enough to be written whole
    EXPECT_EQ(talk.out, Greeting("N0CALL") + kPrompt + kNotAvailable + kPrompt + kNotAvailable +
                            kPrompt + (c.program == silent ? kNotAvailable : server.Reply("N0CALL", "97.1")) +
                            kPrompt + kFarewell);
    EXPECT_NE(server.Log().find(c.log), std::string::npos) << server.Log();
  }
  EXPECT_NE(server.tree().Get("ERROR.LOG")->find("Execution error # 61"), std::string::npos);
}

}  // namespace
}  // namespace kelpod
