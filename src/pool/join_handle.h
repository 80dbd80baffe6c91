#pragma once

#include <memory>
#include <optional>

#include "common/mutex.h"
#include "common/unique_function.h"
#include "pool/task_queue.h"

namespace dirtally::pool {

// How a task ended. A fault is an exception that escaped the task: a thrown string literal is kept
// as its constant text; of any other exception only the fact that it escaped is kept.
struct TaskEnd {
  enum class Kind : unsigned char { Completed, Cancelled, Faulted };
  Kind kind = Kind::Completed;
  const char* constant_text = nullptr;
};

using EndWaiter = UniqueFunction<void(TaskEnd)>;

// A waiter together with the task that will wake it, both allocated when this is made, so that the
// end of the task waited for allocates nothing but the queue's room for the wake task. Owned by one
// thread at a time.
class PreparedWake {
 public:
  explicit PreparedWake(EndWaiter waiter);

 private:
  friend class JoinState;
  struct Waking {
    EndWaiter waiter;
    TaskEnd end;
  };
  QueuedTask task_;           // runs waking_->waiter with waking_->end
  Waking* waking_ = nullptr;  // owned by task_'s body
};

// What a spawned task and its join handle share: the task's end once it is known, and the waiter to
// wake then. A worker that ends the task runs the waiter itself, right after it (it would have
// taken the waiter's task next), and so does a task that starts waiting after the end; a thread
// that is not a worker queues the waiter as a new task on the same queue instead (or runs it
// itself when the queue has no room left). A cancellation queues it, so a closed queue cancels it
// too; only a cancellation drops it.
// Shared by the worker that ends the task (or the thread that cancels it) and the thread that
// waits, through its lock.
class JoinState {
 public:
  explicit JoinState(TaskQueue& queue) : queue_(queue) {}

  // Records the end; called exactly once, by whoever ends the task (a worker, or a cancellation).
  // `taker`: ReturningWorker when a worker ends it, which then runs the waiter itself.
  void finish(TaskEnd end, Taker taker = Taker::AnyWorker) noexcept EXCLUDES(mutex_);
  // Wakes `waiter` with the end, now if the task has ended already. Allocates nothing but the
  // queue's room for the waiter's task.
  void wait(PreparedWake waiter) noexcept EXCLUDES(mutex_);

 private:
  // Where a waiter runs: on this thread, a worker; as a task of the queue, or dropped if it has no
  // room; as a task of the queue, or on this thread if it has no room.
  enum class Where : unsigned char { Here, Queue, QueueOrHere };
  void wake(PreparedWake waiter, TaskEnd end, Where where) noexcept;

  TaskQueue& queue_;
  Mutex mutex_;
  std::optional<TaskEnd> end_ GUARDED_BY(mutex_);
  std::optional<PreparedWake> waiter_ GUARDED_BY(mutex_);
};

// The handle of a spawned task, owned by one thread at a time (it moves into the task that waits).
// Dropping it detaches the task: it runs on and its end is released.
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<JoinState> state) : state_(std::move(state)) {}

  // Consumes the handle: `waiter` runs once this task has ended, on a worker (JoinState says
  // which), and is dropped without running if the runtime has shut down by then. Allocates nothing
  // but the queue's room for the waiter's task.
  void then(PreparedWake waiter) && noexcept {
    std::shared_ptr<JoinState> state = std::move(state_);
    state->wait(std::move(waiter));
  }
  // The same, with the wake prepared here (which allocates).
  void then(EndWaiter waiter) && { std::move(*this).then(PreparedWake(std::move(waiter))); }

 private:
  std::shared_ptr<JoinState> state_;
};

}  // namespace dirtally::pool
