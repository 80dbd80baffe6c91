/*
 * The parallel floor: one tree summed by several threads at once with the floor's system calls
 * (open by full path, getdents64 with a 64 KiB buffer, fstatat for names listed as regular or
 * unknown), to show how far the machine and the kernel let one walk scale.
 *
 * Usage: parallel_floor [--warm] [--threads N] DIR
 * Prints the total in bytes on stdout and "walk_ns=N" on stderr: the monotonic time of the walk
 * without process start-up. --warm makes the same walk once untimed first. --threads defaults to
 * the processors available. Any failed call ends the program with status 1.
 *
 * Work stealing: each thread owns a deque of pending directories (full paths). It pushes the
 * subdirectories it lists onto its own deque's bottom and pops from the bottom (depth first, so the
 * deque stays short); a thread whose deque is empty takes from the top of another's, where the
 * oldest and so usually the largest pending subtrees lie. A count of the directories pushed and
 * not yet walked ends the walk when it reaches zero. Idle threads yield while they look for work.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { LISTING_BUFFER_BYTES = 64 * 1024 };

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

/* A thread's pending directories, guarded by its mutex: the owner works at the bottom (the
   end), thieves at the top (index `top`). */
struct deque {
  pthread_mutex_t mutex;
  char **paths;
  size_t top;
  size_t bottom;
  size_t capacity;
};

struct walker {
  struct deque *deques;
  int thread_count;
  atomic_long pending; /* directories pushed and not yet walked */
  atomic_uint_fast64_t total;
};

struct worker {
  struct walker *walker;
  int index;
  char *buffer;
  pthread_t thread;
};

static void fail(const char *call, const char *object) {
  fprintf(stderr, "parallel_floor: %s %s: %s\n", call, object, strerror(errno));
  exit(1);
}

static void push(struct deque *deque, char *path) {
  pthread_mutex_lock(&deque->mutex);
  if (deque->top > 0 && deque->top == deque->bottom) deque->top = deque->bottom = 0;
  if (deque->bottom == deque->capacity) {
    if (deque->top > 0) {
      memmove(deque->paths, deque->paths + deque->top, (deque->bottom - deque->top) * sizeof *deque->paths);
      deque->bottom -= deque->top;
      deque->top = 0;
    } else {
      deque->capacity = deque->capacity * 2 + 64;
      deque->paths = realloc(deque->paths, deque->capacity * sizeof *deque->paths);
      if (deque->paths == NULL) fail("realloc", path);
    }
  }
  deque->paths[deque->bottom++] = path;
  pthread_mutex_unlock(&deque->mutex);
}

static char *pop_bottom(struct deque *deque) {
  char *path = NULL;
  pthread_mutex_lock(&deque->mutex);
  if (deque->bottom > deque->top) path = deque->paths[--deque->bottom];
  pthread_mutex_unlock(&deque->mutex);
  return path;
}

static char *take_top(struct deque *deque) {
  char *path = NULL;
  pthread_mutex_lock(&deque->mutex);
  if (deque->bottom > deque->top) path = deque->paths[deque->top++];
  pthread_mutex_unlock(&deque->mutex);
  return path;
}

static int is_dot_or_dot_dot(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static char *join(const char *parent, size_t parent_length, const char *name) {
  const size_t name_length = strlen(name);
  char *path = malloc(parent_length + 1 + name_length + 1);
  if (path == NULL) fail("malloc", name);
  memcpy(path, parent, parent_length);
  path[parent_length] = '/';
  memcpy(path + parent_length + 1, name, name_length + 1);
  return path;
}

/* Lists one directory: sums its regular files and pushes its subdirectories onto `own`. */
static uint64_t walk_one(struct walker *walker, struct deque *own, char *buffer, const char *path) {
  const int dirfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) fail("open", path);
  const size_t length = strlen(path);
  uint64_t total = 0;
  for (;;) {
    const long filled = syscall(SYS_getdents64, dirfd, buffer, LISTING_BUFFER_BYTES);
    if (filled < 0) fail("getdents64", path);
    if (filled == 0) break;
    for (long offset = 0; offset < filled;) {
      const struct linux_dirent64 *entry = (const struct linux_dirent64 *)(buffer + offset);
      offset += entry->d_reclen;
      const char *name = entry->d_name;
      if (is_dot_or_dot_dot(name)) continue;
      unsigned char type = entry->d_type;
      if (type == DT_REG || type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) fail("fstatat", name);
        if (S_ISREG(status.st_mode)) {
          total += (uint64_t)status.st_size;
          continue;
        }
        if (!S_ISDIR(status.st_mode)) continue;
        type = DT_DIR;
      }
      if (type != DT_DIR) continue;
      atomic_fetch_add_explicit(&walker->pending, 1, memory_order_relaxed);
      push(own, join(path, length, name));
    }
  }
  close(dirfd);
  return total;
}

static char *find_work(struct worker *self) {
  struct walker *walker = self->walker;
  char *path = pop_bottom(&walker->deques[self->index]);
  if (path != NULL) return path;
  for (int step = 1; step < walker->thread_count; ++step) {
    path = take_top(&walker->deques[(self->index + step) % walker->thread_count]);
    if (path != NULL) return path;
  }
  return NULL;
}

static void *run_worker(void *argument) {
  struct worker *self = argument;
  struct walker *walker = self->walker;
  uint64_t total = 0;
  for (;;) {
    char *path = find_work(self);
    if (path == NULL) {
      if (atomic_load_explicit(&walker->pending, memory_order_acquire) == 0) break;
      sched_yield();
      continue;
    }
    total += walk_one(walker, &walker->deques[self->index], self->buffer, path);
    free(path);
    atomic_fetch_sub_explicit(&walker->pending, 1, memory_order_acq_rel);
  }
  atomic_fetch_add_explicit(&walker->total, total, memory_order_relaxed);
  return NULL;
}

static uint64_t monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

/* One walk of `root` by `thread_count` threads (the calling thread is the first); returns its
   wall time and leaves the total in *total. */
static uint64_t walk_tree(struct worker *workers, int thread_count, const char *root, uint64_t *total) {
  struct walker walker = {.thread_count = thread_count};
  walker.deques = calloc((size_t)thread_count, sizeof *walker.deques);
  if (walker.deques == NULL) fail("calloc", root);
  for (int i = 0; i < thread_count; ++i) {
    pthread_mutex_init(&walker.deques[i].mutex, NULL);
    workers[i].walker = &walker;
  }
  size_t length = strlen(root);
  while (length > 1 && root[length - 1] == '/') --length;
  char *first = strndup(root, length);
  if (first == NULL) fail("strndup", root);
  atomic_store(&walker.pending, 1);
  atomic_store(&walker.total, 0);
  const uint64_t started = monotonic_ns();
  push(&walker.deques[0], first);
  for (int i = 1; i < thread_count; ++i) {
    errno = pthread_create(&workers[i].thread, NULL, run_worker, &workers[i]);
    if (errno != 0) fail("pthread_create", root);
  }
  run_worker(&workers[0]);
  for (int i = 1; i < thread_count; ++i) pthread_join(workers[i].thread, NULL);
  const uint64_t elapsed = monotonic_ns() - started;
  for (int i = 0; i < thread_count; ++i) {
    pthread_mutex_destroy(&walker.deques[i].mutex);
    free(walker.deques[i].paths);
  }
  free(walker.deques);
  *total = atomic_load(&walker.total);
  return elapsed;
}

static int available_processors(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? (int)online : 1;
}

int main(int argc, char **argv) {
  int warm = 0;
  int thread_count = available_processors();
  int next = 1;
  for (; next < argc; ++next) {
    if (strcmp(argv[next], "--warm") == 0) {
      warm = 1;
    } else if (strcmp(argv[next], "--threads") == 0 && next + 1 < argc) {
      thread_count = atoi(argv[++next]);
    } else {
      break;
    }
  }
  if (next + 1 != argc || thread_count < 1) {
    fprintf(stderr, "usage: parallel_floor [--warm] [--threads N] DIR\n");
    return 2;
  }
  struct worker *workers = calloc((size_t)thread_count, sizeof *workers);
  if (workers == NULL) fail("calloc", argv[next]);
  for (int i = 0; i < thread_count; ++i) {
    workers[i].index = i;
    workers[i].buffer = malloc(LISTING_BUFFER_BYTES);
    if (workers[i].buffer == NULL) fail("malloc", argv[next]);
  }
  uint64_t total = 0;
  if (warm) walk_tree(workers, thread_count, argv[next], &total);
  const uint64_t elapsed = walk_tree(workers, thread_count, argv[next], &total);
  printf("%" PRIu64 "\n", total);
  fprintf(stderr, "walk_ns=%" PRIu64 "\n", elapsed);
  return 0;
}
