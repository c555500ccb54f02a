/* The peak resident size of a program's own memory: VmHWM of its process
 * as it ends, read while it is stopped at its exit. (What wait4 and
 * /usr/bin/time report as the peak also holds the memory of the process
 * it was started from, before exec.)
 *
 *   peak_resident PROGRAM ARGS...
 *
 * Prints the size in kB; the program's own output goes to /dev/null. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

/* VmHWM of `pid`, in kB, or -1. */
static long peak_of(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  }
  fclose(status);
  return kb;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: peak_resident PROGRAM ARGS...\n", stderr);
    return 2;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) return 1;  /* at its exec */
  ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(long)PTRACE_O_TRACEEXIT);
  long kb = -1;
  for (;;) {
    ptrace(PTRACE_CONT, child, NULL, NULL);
    if (waitpid(child, &status, 0) < 0) return 1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kb = peak_of(child);
  }
  if (kb < 0) return 1;
  printf("%ld\n", kb);
  return 0;
}
