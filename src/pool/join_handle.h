#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "common/unique_function.h"
#include "pool/task_queue.h"

namespace dirtally::pool {

// How a task ended. A fault is an exception that escaped the task: a thrown string literal is a
// constant text and is kept as such; anything else is kept as its exception_ptr.
struct TaskEnd {
  enum class Kind : unsigned char { Completed, Cancelled, Faulted };
  Kind kind = Kind::Completed;
  const char* constant_text = nullptr;
  std::exception_ptr payload;
};

using EndWaiter = UniqueFunction<void(TaskEnd)>;

// What a spawned task and its join handle share: the task's end once it is known, and the waiter to
// wake then. The waiter runs as a new task on the same queue, so a closed queue cancels it instead.
class JoinState {
 public:
  explicit JoinState(TaskQueue& queue) : queue_(queue) {}

  // Records the end; called exactly once, by whoever ends the task (a worker, or a cancellation).
  // `taker`: who takes the waiter's task off the queue (see Taker).
  void finish(TaskEnd end, Taker taker = Taker::AnyWorker) noexcept;
  // Wakes `waiter` with the end, now if the task has ended already.
  void wait(EndWaiter waiter);

 private:
  TaskQueue& queue_;
  std::mutex mutex_;
  std::optional<TaskEnd> end_;
  EndWaiter waiter_;
};

// The handle of a spawned task. Dropping it detaches the task: it runs on and its end is released.
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<JoinState> state) : state_(std::move(state)) {}

  // Consumes the handle: `waiter` runs as a task of its own once this task has ended, and is
  // dropped without running if the runtime has shut down by then.
  void then(EndWaiter waiter) && {
    std::shared_ptr<JoinState> state = std::move(state_);
    state->wait(std::move(waiter));
  }

 private:
  std::shared_ptr<JoinState> state_;
};

}  // namespace dirtally::pool
