#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>

#include "common/mutex.h"
#include "common/unique_function.h"

namespace dirtally::pool {

class JoinState;

// A task on its way to a worker: owned by the pushing thread, then the queue, then one worker.
struct QueuedTask {
  UniqueFunction<void()> body;
  std::shared_ptr<JoinState> state;  // null when nobody can wait for this task
};

// Who will take a pushed task: any worker, and then a sleeping one is woken; or the calling worker
// itself, which pushes between two tasks on its way back to the queue (so no other needs waking:
// a worker sleeps only when it finds the queue empty, and this one will look first).
enum class Taker : unsigned char { AnyWorker, ReturningWorker };

// The queue shared by the worker threads. Workers sleep in the kernel (a condition variable) while
// it is empty; a push wakes at most one, after the lock is released, so that the woken worker does
// not at once block on it. Once closed it takes no task: a pushed task is cancelled
// at once, and the tasks still queued are cancelled by `close`. A queue is never destroyed, because
// worker threads may still wait on it while the process exits. Shared by every worker and every
// thread that spawns, through its lock.
class TaskQueue {
 public:
  // Throws std::bad_alloc when the queue has no room left for the task.
  void push(QueuedTask task, Taker taker = Taker::AnyWorker) EXCLUDES(mutex_);
  // Allocates nothing but the queue's room: false, with `task` left as it was, when that cannot be
  // had; true once the task is queued or, the queue being closed, cancelled.
  bool try_push(QueuedTask& task, Taker taker = Taker::AnyWorker) noexcept EXCLUDES(mutex_);
  // Runs tasks until the queue is closed. Called by each worker thread.
  void run_worker() noexcept EXCLUDES(mutex_);
  // Runs tasks as a worker does, but returns once the queue has stayed empty for `idle`, or is
  // closed. Called by each helper thread.
  void run_helper(std::chrono::nanoseconds idle) noexcept EXCLUDES(mutex_);
  // Counts a helper that is about to start, unless `most` already live; true when it was counted.
  bool count_helper(std::size_t most) noexcept;
  void end_helper() noexcept { helpers_.fetch_sub(1, std::memory_order_relaxed); }
  [[nodiscard]] std::size_t helpers() const noexcept {
    return helpers_.load(std::memory_order_relaxed);
  }
  // Closes the queue, wakes every worker and cancels the queued tasks; waits for no worker.
  void close() noexcept EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  ConditionVariable wake_;
  std::deque<QueuedTask> tasks_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  std::atomic<std::size_t> helpers_{0};  // helper threads started and not yet ended
};

// Ends a task that will never run.
void cancel_task(QueuedTask& task) noexcept;

}  // namespace dirtally::pool
