// Loaded with LD_PRELOAD: memory runs out on the add-on's worker threads only. The first
// DIRTALLY_TEST_FAILED_ALLOCATIONS allocations made by threads whose name starts with
// "dirtally-walk-w" fail (null, errno ENOMEM), counted across all of them; every later one, and
// every allocation on any other thread, is served by the C library. The dynamic loader allocates
// thread-local blocks through this malloc too, so a block allocated lazily on a worker fails here
// as it would under a real shortage.
#define _GNU_SOURCE
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

enum thread_kind { UNKNOWN, WORKER, OTHER };

// A preloaded object's thread-locals lie in static TLS, allocated with each thread's stack.
static __thread __attribute__((tls_model("initial-exec"))) enum thread_kind kind = UNKNOWN;
static atomic_long remaining_failures = -1;

static long configured_failures(void) {
  const char* value = getenv("DIRTALLY_TEST_FAILED_ALLOCATIONS");
  return value != NULL ? strtol(value, NULL, 10) : 0;
}

// A worker names itself before its first allocation, so the first look decides for good.
static int should_fail(void) {
  if (kind == UNKNOWN) {
    char name[16] = {0};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    kind = strncmp(name, "dirtally-walk-w", 15) == 0 ? WORKER : OTHER;
  }
  if (kind != WORKER) return 0;
  long left = atomic_load(&remaining_failures);
  if (left < 0) {
    long expected = -1;
    atomic_compare_exchange_strong(&remaining_failures, &expected, configured_failures());
    left = atomic_load(&remaining_failures);
  }
  while (left > 0) {
    if (atomic_compare_exchange_weak(&remaining_failures, &left, left - 1)) {
      errno = ENOMEM;
      return 1;
    }
  }
  return 0;
}

void* malloc(size_t size) { return should_fail() ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return should_fail() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  return should_fail() ? NULL : __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size) {
  return should_fail() ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
  if (should_fail()) return ENOMEM;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == NULL) return ENOMEM;
  *result = pointer;
  return 0;
}
