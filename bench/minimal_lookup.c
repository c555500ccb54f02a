/* The floor of a look-up's start-up: a section answered by a program that
 * does nothing else, written plainly in C. It opens KELPOD.CFG, reads the
 * regulation text it names in 128 KiB blocks up to the end of the section,
 * and writes the reply: the two-line notice, the section and an empty
 * line, the trailer's lines and the identification line, each line ended
 * by CR LF, as kelpod writes them. It knows none of kelpod's rules about names, locks, the
 * console or failures, and takes the sample's files as they are.
 *
 *   minimal_lookup @CALL *97.119      (in the working directory)
 *
 * The reply is CALL.OUT, byte for byte what kelpod writes for the sample. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define BLOCK (128 * 1024)
#define LONGEST_LINE 32767
#define LONGEST_REPLY 65536

static char block[LONGEST_LINE + BLOCK];
static char reply[LONGEST_REPLY];
static size_t reply_size;

static void add(const char* bytes, size_t count) {
  if (reply_size + count > sizeof reply) count = sizeof reply - reply_size;
  memcpy(reply + reply_size, bytes, count);
  reply_size += count;
}

static void add_line(const char* line, size_t count) {
  add(line, count);
  add("\r\n", 2);
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

/* Whether the line, after its leading spaces, begins with `pattern` (upper
 * case), its letters taken as upper case. */
static int begins_with(const char* line, size_t count, const char* pattern) {
  size_t at = 0;
  while (at < count && line[at] == ' ') ++at;
  for (size_t i = 0; pattern[i] != 0; ++i, ++at) {
    if (at == count || upper(line[at]) != pattern[i]) return 0;
  }
  return 1;
}

/* One setting of KELPOD.CFG: the next line that is not empty, upper case,
 * without the spaces at either end. */
static const char* setting(char** at, char* end) {
  for (;;) {
    char* line = *at;
    char* cr = memchr(line, '\r', (size_t)(end - line));
    if (cr == NULL) cr = end;
    *at = cr < end ? cr + 1 : end;
    if (*at < end && **at == '\n') ++*at;
    while (cr > line && cr[-1] == ' ') --cr;
    while (line < cr && *line == ' ') ++line;
    *cr = 0;
    for (char* c = line; c < cr; ++c) *c = upper(*c);
    if (line < cr || *at == end) return line;
  }
}

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '@' || argv[2][0] != '*') {
    fputs("usage: minimal_lookup @CALL *97.119\n", stderr);
    return 2;
  }
  char key[64];
  snprintf(key, sizeof key, "%s ", argv[2] + 1);

  char config[1024];
  int fd = open("KELPOD.CFG", O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, config, sizeof config - 1);
  close(fd);
  if (n < 0) return 1;
  char* at = config;
  const char* directory = setting(&at, config + n);
  const char* name = setting(&at, config + n);
  char path[512];

  static const char notice[] =
      "The following information may have been updated recently, to be sure\r\n"
      "You may wish to check official FCC records\r\n\r\n";
  snprintf(path, sizeof path, "%s%s", directory, name);
  fd = open(path, O_RDONLY);
  if (fd < 0) return 1;
  int gathering = 0, done = 0;
  size_t kept = 0; /* the start of a line that goes on in the next block */
  while (!done && (n = read(fd, block + kept, BLOCK)) > 0) {
    char* line = block;
    char* end = block + kept + n;
    for (;;) {
      char* cr = memchr(line, '\r', (size_t)(end - line));
      if (cr == NULL || cr + 1 == end) break;
      size_t count = (size_t)(cr - line);
      if (gathering && (begins_with(line, count, "97.") || begins_with(line, count, "APPENDIX"))) {
        done = 1;
        break;
      }
      if (!gathering && begins_with(line, count, key)) {
        gathering = 1;
        add(notice, sizeof notice - 1);
      }
      if (gathering) add_line(line, count);
      line = cr[1] == '\n' ? cr + 2 : cr + 1;
    }
    kept = (size_t)(end - line);
    memmove(block, line, kept);
  }
  close(fd);
  if (!done && gathering && kept > 0) add_line(block, kept);
  add("\r\n", 2); /* the gathered text is written as one line */

  snprintf(path, sizeof path, "%sKELPOD.TRL", directory);
  fd = open(path, O_RDONLY);
  if (fd >= 0) {
    size_t size = 0;
    while ((n = read(fd, block + size, BLOCK - size)) > 0) size += (size_t)n;
    close(fd);
    for (char* line = block; line < block + size;) {
      char* cr = memchr(line, '\r', (size_t)(block + size - line));
      if (cr == NULL) cr = block + size;
      add_line(line, (size_t)(cr - line));
      line = cr + 1;
      if (line < block + size && *line == '\n') ++line;
    }
  }
  static const char banner[] = "Kelpod V2.13A, Real time server by the Kelpod project\r\n";
  add(banner, sizeof banner - 1);

  snprintf(path, sizeof path, "%s.OUT", argv[1] + 1);
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  if (write(fd, reply, reply_size) != (ssize_t)reply_size) return 1;
  return close(fd) == 0 ? 0 : 1;
}
