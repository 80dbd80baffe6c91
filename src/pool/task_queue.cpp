#include "pool/task_queue.h"

#include <new>
#include <utility>
#include <vector>

#include "pool/join_handle.h"

namespace dirtally::pool {
namespace {

TaskEnd run_catching(UniqueFunction<void()>& body) noexcept {
  try {
    body();
    return {TaskEnd::Kind::Completed, nullptr};
  } catch (const char* text) {
    return {TaskEnd::Kind::Faulted, text};
  } catch (...) {
    return {TaskEnd::Kind::Faulted, nullptr};
  }
}

}  // namespace

void cancel_task(QueuedTask& task) noexcept {
  std::shared_ptr<JoinState> state = std::move(task.state);
  task.body = {};
  if (state) state->finish({TaskEnd::Kind::Cancelled, nullptr});
}

void TaskQueue::push(QueuedTask task, Taker taker) {
  if (!try_push(task, taker)) throw std::bad_alloc();
}

// The deque allocates its room before it moves the task in, and leaves the task alone when that
// fails.
bool TaskQueue::try_push(QueuedTask& task, Taker taker) noexcept {
  bool queued = false;
  {
    const MutexLock guard(mutex_);
    if (!closed_) {
      try {
        tasks_.push_back(std::move(task));
      } catch (...) {
        return false;
      }
      queued = true;
    }
  }
  if (!queued) {
    cancel_task(task);
  } else if (taker == Taker::AnyWorker) {
    wake_.notify_one();
  }
  return true;
}

void TaskQueue::run_worker() noexcept {
  for (;;) {
    QueuedTask task;
    {
      const MutexLock guard(mutex_);
      while (!closed_ && tasks_.empty()) wake_.wait(mutex_);
      if (closed_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    TaskEnd end = run_catching(task.body);
    // The task's own state goes before anyone waiting for it is woken. This worker goes back to
    // the queue next, so it takes the waiter's task itself unless another worker is awake first.
    task.body = {};
    if (task.state) task.state->finish(end, Taker::ReturningWorker);
  }
}

void TaskQueue::run_helper(std::chrono::nanoseconds idle) noexcept {
  for (;;) {
    QueuedTask task;
    {
      const MutexLock guard(mutex_);
      while (!closed_ && tasks_.empty()) {
        if (!wake_.wait_for(mutex_, idle) && tasks_.empty()) return;
      }
      if (closed_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    TaskEnd end = run_catching(task.body);
    task.body = {};
    if (task.state) task.state->finish(end, Taker::ReturningWorker);
  }
}

bool TaskQueue::count_helper(std::size_t most) noexcept {
  std::size_t live = helpers_.load(std::memory_order_relaxed);
  while (live < most) {
    if (helpers_.compare_exchange_weak(live, live + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void TaskQueue::close() noexcept {
  std::deque<QueuedTask> cancelled;
  {
    const MutexLock guard(mutex_);
    closed_ = true;
    cancelled.swap(tasks_);
    wake_.notify_all();
  }
  for (QueuedTask& task : cancelled) cancel_task(task);
}

}  // namespace dirtally::pool
