// Faults of kelpod-session that only show from outside: a user who stops
// reading, the delay that TCP adds to small writes, the command line.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "session_harness.h"

namespace kelpod {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `seconds` for `pid` to end; kills it when it has not.
bool EndsWithin(pid_t pid, double seconds, int& status) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

TEST(SessionFaults, AUserWhoStopsReadingIsHungUpOnAfterTheIdleLimit) {
  // The first run waits for the runs' lock, so its failed first try
  // leaves EAGAIN behind; then the replies fill the pipe that nobody reads.
  ServerTree server;
  int lock = open((server.path() + "/.kelpod.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct stat tree {};
  ASSERT_EQ(stat(server.path().c_str(), &tree), 0);
  ASSERT_EQ(fchown(lock, tree.st_uid, tree.st_gid), 0);  // the service's own
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = StartSession(SessionArguments(server, {"-c", "N0CALL", "-i", "3"}), in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string lines;
  for (int n = 0; n < 2000; ++n) lines += "97.119\r";
  std::thread typist([&] { SendAll(in[1], lines); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  flock(lock, LOCK_UN);
  close(lock);
  int status = 0;
  Clock::time_point start = Clock::now();
  bool ended = EndsWithin(pid, 20, status);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(out[0]);  // lets a typist that is still writing finish
  typist.join();
  close(in[1]);
  EXPECT_TRUE(ended) << "the session went on after its idle limit";
  EXPECT_GE(seconds, 3.0);
  EXPECT_NE(server.Log().find("N0CALL gone: connection lost"), std::string::npos) << server.Log();
}

TEST(SessionFaults, RepliesGoOutOverTcpWithoutWaitingForAnAcknowledgement) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int user = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(user, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  close(listener);

  ServerTree server;
  pid_t pid = StartSession(SessionArguments(server, {"-c", "N0CALL"}), served, served);
  close(served);
  std::string greeting;
  ASSERT_TRUE(ReadUntil(user, greeting, kPrompt, 10)) << greeting;
  // the session's own end of the connection, taken from it to look at
  int session = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int seen = session < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_getfd, session, 1, 0));
  int saved_errno = errno;
  SendAll(user, "B\r");
  int status = 0;
  EndsWithin(pid, 10, status);
  close(user);
  if (session >= 0) close(session);
  if (seen < 0) GTEST_SKIP() << "cannot look at another process's socket: " << strerror(saved_errno);
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  ASSERT_EQ(getsockopt(seen, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
  close(seen);
  EXPECT_NE(no_delay, 0);
}

TEST(SessionFaults, HelpEndsWellAndAnUnknownOptionIsAUsageFault) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    bool usage_to_user;
  } cases[] = {
      {{"-h"}, 0, true},
      {{"--help"}, 0, true},
      {{"-x"}, 2, false},
      {{"--verbose", "-c", "N0CALL"}, 2, false},
      {{"-c", "N0CALL", "-hx"}, 2, false},
  };
  for (const Case& c : cases) {
    Conversation talk = Converse(Channel::kPipes, c.arguments, "97.1\r");
    EXPECT_EQ(talk.status, c.status) << testing::PrintToString(c.arguments);
    EXPECT_EQ(talk.out.rfind("usage: kelpod-session", 0) == 0, c.usage_to_user)
        << testing::PrintToString(c.arguments) << talk.out;
  }
}

}  // namespace
}  // namespace kelpod
