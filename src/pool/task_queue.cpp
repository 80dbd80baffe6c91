#include "pool/task_queue.h"

#include <utility>
#include <vector>

#include "pool/join_handle.h"

namespace dirtally::pool {
namespace {

TaskEnd run_catching(UniqueFunction<void()>& body) noexcept {
  try {
    body();
    return {TaskEnd::Kind::Completed, nullptr, nullptr};
  } catch (const char* text) {
    return {TaskEnd::Kind::Faulted, text, std::current_exception()};
  } catch (...) {
    return {TaskEnd::Kind::Faulted, nullptr, std::current_exception()};
  }
}

}  // namespace

void cancel_task(QueuedTask& task) noexcept {
  std::shared_ptr<JoinState> state = std::move(task.state);
  task.body = {};
  if (state) state->finish({TaskEnd::Kind::Cancelled, nullptr, nullptr});
}

void TaskQueue::push(QueuedTask task, Taker taker) {
  {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!closed_) {
      tasks_.push_back(std::move(task));
      guard.unlock();
      if (taker == Taker::AnyWorker) wake_.notify_one();
      return;
    }
  }
  cancel_task(task);
}

void TaskQueue::run_worker() noexcept {
  for (;;) {
    QueuedTask task;
    {
      std::unique_lock<std::mutex> guard(mutex_);
      wake_.wait(guard, [this] { return closed_ || !tasks_.empty(); });
      if (closed_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    TaskEnd end = run_catching(task.body);
    // The task's own state goes before anyone waiting for it is woken. This worker goes back to
    // the queue next, so it takes the waiter's task itself unless another worker is awake first.
    task.body = {};
    if (task.state) task.state->finish(std::move(end), Taker::ReturningWorker);
  }
}

void TaskQueue::close() noexcept {
  std::deque<QueuedTask> cancelled;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    closed_ = true;
    cancelled.swap(tasks_);
    wake_.notify_all();
  }
  for (QueuedTask& task : cancelled) cancel_task(task);
}

}  // namespace dirtally::pool
