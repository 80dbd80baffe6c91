/*
 * Usage: time_process PROGRAM ARG...
 * Runs PROGRAM with its arguments, its standard streams inherited, waits for it, then writes
 * "process_ns=N" on stderr: the monotonic time from just before the spawn to its exit, as a shell's
 * `time` would see it, and "max_rss_kib=N": the largest resident set of it or of any descendant it
 * waited for (wait4's ru_maxrss). Being small, this process spawns quickly whatever the size of the Node.js
 * process that started it, so that a large heap there does not slow the measured spawns.
 * Exits with the program's status (or 125 if it could not be run, 128 + N if signal N ended it).
 */
#define _GNU_SOURCE
#include <inttypes.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static uint64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: time_process PROGRAM ARG...\n");
    return 125;
  }
  const uint64_t started = monotonic_ns();
  pid_t child;
  const int failure = posix_spawnp(&child, argv[1], NULL, NULL, argv + 1, environ);
  if (failure != 0) {
    fprintf(stderr, "time_process: %s: %s\n", argv[1], strerror(failure));
    return 125;
  }
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("time_process: wait4");
    return 125;
  }
  const uint64_t elapsed = monotonic_ns() - started;
  fprintf(stderr, "process_ns=%" PRIu64 "\nmax_rss_kib=%ld\n", elapsed, usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
