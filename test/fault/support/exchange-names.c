// Exchanges two names atomically (renameat2 RENAME_EXCHANGE), over and over, until SIGTERM; then
// prints how many exchanges it made. The kernel swaps the two entries in one step, so at every
// moment one name is the directory and the other the link, and a walk meets each state often.
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static volatile sig_atomic_t stopping = 0;

static void stop(int signal_number) {
  (void)signal_number;
  stopping = 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s NAME OTHER-NAME\n", argv[0]);
    return 2;
  }
  struct sigaction action = {0};
  action.sa_handler = stop;
  sigaction(SIGTERM, &action, NULL);
  unsigned long long exchanges = 0;
  // The parent starts walking once this line arrives, so every walk runs against the exchanges.
  printf("ready\n");
  fflush(stdout);
  while (!stopping) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
    ++exchanges;
  }
  printf("%llu\n", exchanges);
  return 0;
}
