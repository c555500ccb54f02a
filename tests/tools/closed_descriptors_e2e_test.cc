// The tools started with standard input, output and error closed, as a
// cron job or a BBS may start them: nothing they print may land in a file
// they open, which would otherwise get the free numbers 0 to 2.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kelpod {
namespace {

const std::string kData = KELPOD_TOOLS_DATA;

// Runs `program` in `directory` with the standard descriptors of
// `closed` closed (bit 0 for standard input, ...) and the others on
// /dev/null; the exit status, or -1.
int RunClosed(int closed, const std::string& program, const std::string& directory,
              const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(kChildSetupFailed);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
      if (closed & (1 << fd)) {
        close(fd);
      } else if (dup2(null, fd) != fd) {
        _exit(kChildSetupFailed);
      }
    }
    if (null > 2) close(null);
    execv(program.c_str(), argv.data());
    _exit(kChildSetupFailed);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ClosedDescriptors, NoToolWritesWhatItPrintsIntoItsFiles) {
  for (int closed : {0b001, 0b010, 0b100, 0b011, 0b110, 0b111}) {
    SCOPED_TRACE(closed);
    ScratchTree tree;
    tree.Put("P97/", "");
    // kelpod-import prints its summary (and would its notes) once it has
    // opened the text and the list.
    EXPECT_EQ(RunClosed(closed, KELPOD_IMPORT_BINARY, tree.path(),
                        {"--date", "2026-11-05", "-o", "P97", kData + "/fixture-part97.xml"}),
              0);
    EXPECT_EQ(tree.Get("P97/PART97.TXT"), FileBytes(kData + "/fixture-part97.txt"));
    EXPECT_EQ(tree.Get("P97/KELPOD.SEC"), FileBytes(kData + "/fixture-part97.sec"));

    // kelpod-logcut says why it fails once it has opened the log.
    const std::string log = "kept record\r\n";
    tree.Put("ERROR.LOG", log);
    tree.Put("rotated/", "");
    EXPECT_EQ(RunClosed(closed, KELPOD_LOGCUT_BINARY, tree.path(), {"ERROR.LOG", "rotated"}), 1);
    EXPECT_EQ(tree.Get("ERROR.LOG"), log);
  }
}

}  // namespace
}  // namespace kelpod
