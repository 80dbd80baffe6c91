#include "pool/join_handle.h"

#include <memory>
#include <utility>

#include "pool/task_queue.h"
#include "pool/worker_thread.h"

namespace dirtally::pool {

PreparedWake::PreparedWake(EndWaiter waiter) {
  auto waking = std::make_unique<Waking>(Waking{std::move(waiter), TaskEnd{}});
  waking_ = waking.get();
  task_.body = [waking = std::move(waking)]() { waking->waiter(waking->end); };
}

void JoinState::finish(TaskEnd end, Taker taker) noexcept {
  std::optional<PreparedWake> waiter;
  {
    const MutexLock guard(mutex_);
    if (!waiter_) {
      end_ = end;
      return;
    }
    waiter = std::move(waiter_);
    waiter_.reset();
  }
  // A cancellation ends the task off the workers, maybe while the runtime shuts down: its waiter
  // is queued (and so dropped by a closed queue) rather than run there.
  wake(std::move(*waiter), end, taker == Taker::ReturningWorker ? Where::Here : Where::Queue);
}

void JoinState::wait(PreparedWake waiter) noexcept {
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
  // A task that waits runs on a worker already, which may as well run the waiter at once.
  wake(std::move(waiter), *end, on_worker_thread() ? Where::Here : Where::QueueOrHere);
}

void JoinState::wake(PreparedWake waiter, TaskEnd end, Where where) noexcept {
  waiter.waking_->end = end;
  if (where != Where::Here && queue_.try_push(waiter.task_)) return;
  if (where == Where::Queue || queue_.closing()) return;
  try {
    waiter.task_.body();
  } catch (...) {
    // A waiter that throws ends as a faulted task would; nobody waits for it.
  }
}

}  // namespace dirtally::pool
