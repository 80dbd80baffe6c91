#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace dirtally::pool {

class TaskQueue;

// Every worker thread carries this name; the kernel keeps its first 15 bytes.
inline constexpr std::string_view kWorkerThreadName = "dirtally-walk-worker";

// The stack each worker asks for; raised to the C library's minimum if that is larger.
inline constexpr std::size_t kWorkerStackSize = std::size_t{2} * 1024 * 1024;

// Starts one detached worker thread that serves `queue` until it closes. Returns 0 or the error
// number of the refusal. The thread starts with every signal blocked, so signals meant for the
// process reach the host's own threads and never interrupt a walk.
int start_worker_thread(TaskQueue& queue) noexcept;

// Whether the calling thread is one of the pool's worker threads.
bool on_worker_thread() noexcept;

// How long a helper thread waits for a task before it ends.
inline constexpr std::chrono::milliseconds kHelperIdle{100};

// Starts one detached helper thread, counted already by `queue.count_helper`: it serves `queue`
// as a worker does until the queue has stayed empty for kHelperIdle, then ends and is uncounted.
// Returns 0 or the error number of the refusal (the count is then given back).
int start_helper_thread(TaskQueue& queue) noexcept;

}  // namespace dirtally::pool
