/* Times programs side by side: each run starts every program once, one
 * after the other (in a new order each run), so that all of them meet the
 * same load of a shared machine. Each program's
 * standard output goes to a pipe that is read to its end (a program may
 * act differently when its output is /dev/null); its standard error is
 * dropped. The time is from the start of the program to its end, as a
 * parent sees it; beside it, the processor time the program took (user and
 * system, which a shared machine's load disturbs less), its page faults and
 * its peak resident size.
 *
 *   side_by_side RUNS WARMUP [-C DIR] PROGRAM ARGS... [-- [-C DIR] PROGRAM ARGS...]
 *
 * -C runs a program in DIR. Prints one line a run and program: the
 * program's number (from 0), the run's number, the time and the processor
 * time in nanoseconds, the page faults, the peak resident size in kB and
 * the exit status. */
#define _GNU_SOURCE /* posix_spawn_file_actions_addchdir_np */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define MOST_PROGRAMS 16

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct usage {
  long long cpu_ns;
  long faults;
  long peak_kb;
};

struct program {
  const char* directory; /* or NULL: here */
  char** argv;
};

/* One run of a program: its time, and its status and usage. */
static long long run(const struct program* program, int* status, struct usage* used) {
  char** argv = program->argv;
  int out[2];
  if (pipe(out) != 0) {
    perror("pipe");
    exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (program->directory != NULL) posix_spawn_file_actions_addchdir_np(&actions, program->directory);
  long long start = now_ns();
  pid_t child;
  int error = posix_spawnp(&child, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (error != 0) {
    fprintf(stderr, "side_by_side: cannot start %s: %s\n", argv[0], strerror(error));
    exit(1);
  }
  char buffer[65536];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  struct rusage ru;
  while (wait4(child, status, 0, &ru) < 0) {
  }
  long long took = now_ns() - start;
  used->cpu_ns = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000000LL +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1000LL;
  used->faults = ru.ru_minflt + ru.ru_majflt;
  used->peak_kb = ru.ru_maxrss;
  return took;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fputs("usage: side_by_side RUNS WARMUP PROGRAM ARGS... [-- PROGRAM ARGS...]\n", stderr);
    return 2;
  }
  int runs = atoi(argv[1]);
  int warmup = atoi(argv[2]);
  struct program programs[MOST_PROGRAMS];
  int count = 0;
  for (int i = 3; i < argc && count < MOST_PROGRAMS; ++i) {
    struct program* program = &programs[count++];
    program->directory = NULL;
    if (strcmp(argv[i], "-C") == 0 && i + 2 < argc) {
      program->directory = argv[i + 1];
      i += 2;
    }
    program->argv = argv + i;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    if (i < argc) argv[i] = NULL;
  }
  unsigned long long state = 0x9e3779b97f4a7c15ull;
  for (int r = -warmup; r < runs; ++r) {
    /* A new order each run, so that each program follows each of the
     * others as often as any: the one that ran before leaves the caches
     * and the processor's clock as it left them. */
    int order[MOST_PROGRAMS];
    for (int k = 0; k < count; ++k) order[k] = k;
    for (int k = count - 1; k > 0; --k) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      int other = (int)(state % (unsigned long long)(k + 1));
      int kept = order[k];
      order[k] = order[other];
      order[other] = kept;
    }
    for (int k = 0; k < count; ++k) {
      int p = order[k];
      int status = 0;
      struct usage used;
      long long took = run(&programs[p], &status, &used);
      if (r >= 0) {
        printf("%d %d %lld %lld %ld %ld %d\n", p, r, took, used.cpu_ns, used.faults, used.peak_kb,
               WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      }
    }
  }
  return 0;
}
