/*
 * Collects timed spans from several threads in a fixed array, then appends them to a text file
 * relative to a shared origin.
 */
#pragma once
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include "common/nanoseconds.h"
namespace ramp_trace {
struct Rec { long tid; std::int64_t start, end; std::size_t dirs; };
inline Rec recs[65536];
inline std::atomic<std::size_t> count{0};
inline std::int64_t origin = 0;
inline bool on() { static bool v = getenv("RAMP_TRACE") != nullptr; return v; }
inline void add(std::int64_t s, std::int64_t e, std::size_t d) {
  /* The atomic increment gives each caller its own slot; spans past the array's end are dropped. */
  std::size_t i = count.fetch_add(1);
  if (i < 65536) recs[i] = Rec{static_cast<long>(syscall(SYS_gettid)), s, e, d};
}
inline void dump() {
  /* Count includes dropped spans, so 70000 is cut to 65536. */
  std::size_t n = count.exchange(0); if (n > 65536) n = 65536;
  FILE* f = fopen("/tmp/ramp/trace.txt", "a");
  fprintf(f, "scan\n");
  for (std::size_t i = 0; i < n; ++i) fprintf(f, "%ld %lld %lld %zu\n", recs[i].tid, (long long)(recs[i].start - origin), (long long)(recs[i].end - origin), recs[i].dirs);
  fclose(f);
}
}
