#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::pool {

// How many module initialisations the process has run; lowered once, by the exit handler, which
// shuts the runtime down only when this reaches zero. Both flags are sequentially consistent
// atomics that every environment's JavaScript thread and the exiting thread touch.
inline std::atomic<std::uint64_t> module_init_count{0};

// Set at the end of every module initialisation; later ones wait for the first one's end.
inline std::atomic<bool> first_init_done{false};

// Fills the process-wide holder with a new runtime if it is empty. Returns the text of a failed
// creation, which the caller reports (nothing has written it yet); none on success, when a runtime
// was already there, or when the holder's lock is poisoned.
std::optional<std::string> start_background_runtime();

// Hands `task` to the runtime under the holder's read lock. None when the holder is empty (before
// the first start, or after exit began) or its lock is poisoned; the task is then released.
std::optional<JoinHandle> spawn_background_task(UniqueFunction<void()> task);

// What spawn_watched_background_task did: queued both tasks, found no runtime (as
// spawn_background_task would), or ran out of memory before it queued anything.
enum class WatchedSpawn : unsigned char { Queued, NoRuntime, OutOfMemory };

// Hands `task` and its watcher to the runtime under one read lock of the holder
// (BackgroundRuntime::spawn_watched). `task` stays the caller's unless it was queued.
WatchedSpawn spawn_watched_background_task(UniqueFunction<void()>& task,
                                           UniqueFunction<void(JoinHandle)> watcher) noexcept;

// How many worker threads the runtime has; 0 when the holder is empty or its lock is poisoned.
std::size_t background_worker_count();

// Starts up to `count` helper threads beside the workers, never more than `most` alive at once
// (BackgroundRuntime::add_helpers); 0 when the holder is empty or its lock is poisoned.
std::size_t add_background_helpers(std::size_t count, std::size_t most);

// Registered with atexit at load time. Lowers the module initialisation count and, when it reaches
// zero, takes the runtime out of the holder and shuts it down without waiting for anything.
void runtime_exit_handler() noexcept;

}  // namespace dirtally::pool
