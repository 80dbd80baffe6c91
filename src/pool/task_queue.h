#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "common/unique_function.h"

namespace dirtally::pool {

class JoinState;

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
// not at once block on it. Once closed it takes no task: a pushed task is cancelled at
// once, and the tasks still queued are cancelled by `close`. A queue is never destroyed, because
// worker threads may still wait on it while the process exits.
class TaskQueue {
 public:
  void push(QueuedTask task, Taker taker = Taker::AnyWorker);
  // Runs tasks until the queue is closed. Called by each worker thread.
  void run_worker() noexcept;
  // Closes the queue, wakes every worker and cancels the queued tasks; waits for no worker.
  void close() noexcept;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedTask> tasks_;
  bool closed_ = false;
};

// Ends a task that will never run.
void cancel_task(QueuedTask& task) noexcept;

}  // namespace dirtally::pool
