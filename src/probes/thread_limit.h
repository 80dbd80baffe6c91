#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dirtally::probes {

// A limit on threads that the kernel applies to the process: it refuses a new thread once
// `running` reaches `limit`.
struct ThreadLimit {
  std::uint64_t limit = 0;
  std::uint64_t running = 0;  // the threads that count against it now
  std::string holder;         // who sets it, for a text: "<holder> <limit> threads"
};

// What RLIMIT_NPROC allows the real user of the process: its soft limit, against which count the
// user's threads in all its processes ("RLIMIT_NPROC allows this user"). Read below the proc file
// system at `proc`. None when there is none: no finite soft limit, a process the kernel exempts
// (CAP_SYS_ADMIN or CAP_SYS_RESOURCE in its effective set, or root), or threads that cannot be
// counted. When the whole system runs so few threads (<proc>/loadavg) that `needed` more fit
// whatever the user's share, their count stands in for the user's, which are then not counted
// one process at a time.
std::optional<ThreadLimit> thread_limit_of_process(std::uint64_t needed,
                                                   std::string_view proc = "/proc");

// The threads of the whole system: the total after the "/" of the fourth field of <proc>/loadavg.
std::optional<std::uint64_t> threads_of_system(std::string_view proc);

// The threads of every process whose real user is `uid`, from the Uid and Threads lines of each
// <proc>/<pid>/status; a process that ends while it is read counts nothing. None when the
// directory cannot be listed.
std::optional<std::uint64_t> threads_of_user(uid_t uid, std::string_view proc);

// How many threads libuv's pool starts, from UV_THREADPOOL_SIZE as libuv reads it: 4 when unset,
// else its leading decimal number, 1 for 0 and 1024 for more or for a negative one. `value` may be
// null.
std::size_t libuv_pool_size(const char* value) noexcept;

// The threads that may still start below `limit`.
std::uint64_t threads_left(const ThreadLimit& limit) noexcept;

// Of two limits, the one that leaves fewer threads to start; either may be none.
std::optional<ThreadLimit> tighter_limit(std::optional<ThreadLimit> first,
                                         std::optional<ThreadLimit> second);

// How many of `wanted` workers may start so that `reserved` threads are still left below the
// limit afterwards; 0 when not even one may.
std::size_t workers_within_limit(std::size_t wanted, const ThreadLimit& limit,
                                 std::size_t reserved) noexcept;

}  // namespace dirtally::probes
