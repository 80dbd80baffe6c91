#include "pool/join_handle.h"

#include <utility>

#include "pool/task_queue.h"

namespace dirtally::pool {
namespace {

QueuedTask wake_task(EndWaiter waiter, TaskEnd end) {
  return QueuedTask{[waiter = std::move(waiter), end]() mutable { waiter(end); }, nullptr};
}

}  // namespace

void JoinState::finish(TaskEnd end, Taker taker) noexcept {
  EndWaiter waiter;
  {
    const MutexLock guard(mutex_);
    waiter = std::move(waiter_);
    if (!waiter) {
      end_ = end;
      return;
    }
  }
  try {
    queue_.push(wake_task(std::move(waiter), end), taker);
  } catch (...) {
    // Out of memory while waking: the waiter is dropped, as a cancelled one would be.
  }
}

void JoinState::wait(EndWaiter waiter) {
  std::optional<TaskEnd> end;
  {
    const MutexLock guard(mutex_);
    if (!end_) {
      waiter_ = std::move(waiter);
      return;
    }
    end = end_;
    end_.reset();
  }
  queue_.push(wake_task(std::move(waiter), *end));
}

}  // namespace dirtally::pool
