// Serves 127.0.0.1 the way inetd ("nowait") and a systemd socket unit with
// Accept=yes do: each connection gets a fresh process of the command line
// given, with the socket as its standard input, output and error. Prints
// the port it listens on, then runs until it is killed.
//   loopback_launcher PROGRAM [ARGUMENT...]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loopback_launcher PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1024) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback_launcher");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  signal(SIGCHLD, SIG_IGN);  // the finished sessions need no reaping
  for (;;) {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("loopback_launcher: accept");
      return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGCHLD, SIG_DFL);
      for (int fd = 0; fd <= 2; ++fd) dup2(connection, fd);
      execv(argv[1], argv + 1);
      _exit(127);
    }
    close(connection);
  }
}
