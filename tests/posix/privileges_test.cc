// Leaving root: for good, as the one user it should be, or not at all and
// said so. Each case runs in a child, which the change of user cannot
// outlive.

#include "host/privileges.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kelpod {
namespace {

// The exit status of `body` run in a child.
template <typename Body>
int InChild(Body body) {
  pid_t child = fork();
  // Leaves by _exit so that the child runs none of the exit handlers or static destructors copied
  // from the test process. The body reports by its status, since a failure recorded in the child
  // would not reach the parent.
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives 128, apart from the 0 to 4 that the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class LeaveRootTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    char path[] = "/tmp/kelpod-privileges-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    dir_ = path;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when dir_ is still empty.
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(LeaveRootTest, BecomesTheDirectorysOwnerForGood) {
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(InChild([&] {
              std::string why;
              if (!LeaveRoot("", dir_, why)) return 1;
              uid_t r, e, s;
              gid_t groups[8];
              // More than 8 groups makes getgroups return -1, which the count check below turns
              // into status 3.
              int count = getgroups(8, groups);
              // The saved id counts too: left at 0, it would let the process become root again.
              if (getresuid(&r, &e, &s) != 0 || r != 65534 || e != 65534 || s != 65534) return 2;
              if (getgid() != 65534 || count < 1 || groups[0] != 65534) return 3;
              return setuid(0) == 0 ? 4 : 0;
            }),
            0);
}

TEST_F(LeaveRootTest, RefusesToGoOnAsRootWhenTheUserCannotBeHad) {
  struct Case {
    std::string user;
    const char* why;
  };
  const Case cases[] = {
      {"no-such-user-here", "no user no-such-user-here"},
      {"root", "the service's user is root"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                std::string why;
                if (LeaveRoot(c.user, dir_, why)) return 1;
                if (why.find(c.why) == std::string::npos) return 2;
                return geteuid() == 0 ? 0 : 3;
              }),
              0)
        << c.user;
  }
}

TEST(LeaveRoot, ChangesNothingForAnotherUser) {
  EXPECT_EQ(InChild([] {
              // Run as root, the child first becomes 65534; the group goes first, since setuid
              // gives up the right to change it.
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
              uid_t before = geteuid();
              std::string why;
              return LeaveRoot("root", "/", why) && geteuid() == before ? 0 : 2;
            }),
            0);
}

}  // namespace
}  // namespace kelpod
