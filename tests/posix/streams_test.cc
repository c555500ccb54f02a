// Connecting to a Unix socket in a scratch directory by its path; what
// cannot be reached said so; a socket behind another user's link not
// connected to. (A TCP port is reached in every test of kelpod-agw's links
// against a fake TNC.)

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/streams.h"
#include "support/run_binary.h"

namespace kelpod {
namespace {

using std::chrono::milliseconds;

// A listening Unix socket at `path`; -1 when it cannot be made.
int ListenAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  path.copy(at.sun_path, sizeof at.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A byte written on the connection arrives at the accepted end.
void ExpectJoined(int listener, int connected) {
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(write(connected, "x", 1), 1);
  char got = 0;
  EXPECT_EQ(read(accepted, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  close(accepted);
}

TEST(Streams, AUnixSocketByItsPath) {
  ScratchTree tree;
  std::string path = tree.At("tnc");
  int listener = ListenAt(path);
  ASSERT_GE(listener, 0) << path;
  std::string why;
  int fd = ConnectStream({"", "", path}, milliseconds(1000), why);
  ASSERT_GE(fd, 0) << why;
  ExpectJoined(listener, fd);
  close(fd);
  EXPECT_EQ(Describe({"", "", path}), path);
  EXPECT_EQ(Describe({"127.0.0.1", "8000", ""}), "127.0.0.1:8000");

  struct Case { std::string path; std::string why; };
  tree.Put("file", "not a socket");
  std::string too_long(MostSocketPath() + 1, 'x');
  too_long[0] = '/';
  const Case cases[] = {
      {tree.At("none"), "No such file or directory"},
      {tree.At("file"), "Connection refused"},
      {too_long, "not a socket path the system takes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConnectStream({"", "", c.path}, milliseconds(1000), why), -1) << c.path;
    EXPECT_EQ(why, c.why);
  }
  close(listener);
}

TEST(Streams, NoSocketBehindALinkOfAnotherUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  ScratchTree tree;
  int listener = ListenAt(tree.At("tnc"));
  ASSERT_GE(listener, 0);
  ASSERT_EQ(symlink(tree.At("tnc").c_str(), tree.At("link").c_str()), 0);
  std::string why;
  int fd = ConnectStream({"", "", tree.At("link")}, milliseconds(1000), why);
  ASSERT_GE(fd, 0) << "root's own link is followed: " << why;
  close(accept(listener, nullptr, nullptr));
  close(fd);
  ASSERT_EQ(lchown(tree.At("link").c_str(), 65534, 65534), 0);
  EXPECT_EQ(ConnectStream({"", "", tree.At("link")}, milliseconds(1000), why), -1);
  EXPECT_EQ(why, "reached through a symbolic link of another user's");
  close(listener);
}

}  // namespace
}  // namespace kelpod
