#include "pool/task_queue.h"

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

void TaskQueue::push(QueuedTask task) {
  {
    const MutexLock guard(mutex_);
    if (!closed_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  cancel_task(task);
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
    // The task's own state goes before anyone waiting for it is woken.
    task.body = {};
    if (task.state) task.state->finish(end);
  }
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
