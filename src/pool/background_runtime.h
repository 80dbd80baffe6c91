#pragma once

#include <cstddef>
#include <string>

#include "common/result.h"
#include "common/unique_function.h"
#include "pool/join_handle.h"

namespace dirtally::pool {

class TaskQueue;

// The process-wide pool on which calls do their work: a fixed set of worker threads, all started at
// creation, sharing one queue of tasks, and on request helper threads that serve the same queue for
// a while (add_helpers). A task holds its thread until it returns. Shared by every thread that
// spawns: the queue is locked, the helper count atomic, the rest fixed at creation.
class BackgroundRuntime {
 public:
  // Starts `worker_count` worker threads, or fewer if the system runs short of threads (EAGAIN)
  // after the first. On any other refusal the text is "OS can't spawn worker thread: " and the
  // system's error text.
  static Result<BackgroundRuntime*, std::string> create(std::size_t worker_count);

  // Queues `task`; a worker runs it. Never waits for a worker.
  JoinHandle spawn(UniqueFunction<void()> task);

  // Queues `task` and its watcher as two tasks that one worker takes together (one wake-up at
  // most): first `watcher`, given `task`'s join handle, then `task`. False, with `task` left as
  // it was and `watcher` dropped, when memory runs out before they are queued.
  bool spawn_watched(UniqueFunction<void()>& task,
                     UniqueFunction<void(JoinHandle)> watcher) noexcept;

  // Closes the queue and cancels every task that has not started; waits for no worker and no task.
  // Running tasks finish on their own; their workers then end.
  void shut_down() noexcept;

  // Starts up to `count` helper threads, never more than `most` alive at once: threads beyond the
  // workers for tasks that wait on a slow disk more than they compute. Each ends once the queue
  // has stayed empty for a short while. Returns how many were started; a refusal starts fewer.
  std::size_t add_helpers(std::size_t count, std::size_t most) noexcept;

  [[nodiscard]] std::size_t worker_count() const noexcept { return worker_count_; }
  // Helper threads alive now.
  [[nodiscard]] std::size_t helper_count() const noexcept;

 private:
  BackgroundRuntime(TaskQueue& queue, std::size_t worker_count)
      : queue_(queue), worker_count_(worker_count) {}

  TaskQueue& queue_;  // never destroyed: workers may use it after the runtime is released
  std::size_t worker_count_;
};

}  // namespace dirtally::pool
