// The floor of a scan as kelpod makes it: the read loop (bench/read_loop.c),
// with kelpod's own search for marks (base/line_marks.h) run over each
// block read, from one mark to the next, and nothing more. What a look-up
// takes above this is the passing over of lines; what this takes above the
// read loop is the search itself.
//
//   read_marks FILE PATTERN
//
// Prints the bytes read and the marks found.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/line_marks.h"

namespace {

// Reads land on a page boundary, as kelpod's do, behind a byte that stands
// in front of the first block.
alignas(4096) char block[4096 + 128 * 1024];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: read_marks FILE PATTERN\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  kelpod::MarkBytes marks = kelpod::MarksOf({argv[2]});
  char* window = block + 4096;
  window[-1] = kelpod::kCarriageReturn;
  long long total = 0;
  long long found = 0;
  ssize_t n;
  while ((n = read(fd, window, sizeof block - 4096)) > 0) {
    total += n;
    const char* end = window + n;
    for (const char* p = kelpod::NextMark(window, end, marks); p < end;
         p = kelpod::NextMark(p + 1, end, marks)) {
      ++found;
    }
  }
  if (n < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%lld %lld\n", total, found);
  return 0;
}
