/* The floor of a scan: the file read once from the top into a 128 KiB
 * buffer, nothing looked at. What is left of a scan's time above this is
 * the scan's own.
 *
 *   read_loop FILE
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char buffer[128 * 1024];

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: read_loop FILE\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  long long total = 0;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) total += n;
  if (n < 0) {
    perror(argv[1]);
    return 1;
  }
  printf("%lld\n", total);
  return 0;
}
