#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "common/mutex.h"
#include "common/unique_function.h"

namespace dirtally::pool {

class JoinState;

// A task on its way to a worker: owned by the pushing thread, then the queue, then one worker.
struct QueuedTask {
  UniqueFunction<void()> body;
  std::shared_ptr<JoinState> state;  // null when nobody can wait for this task
};

// Who will take a pushed task: any worker, and then a sleeping one is woken if no awake worker is
// free for it; or the calling worker itself, which pushes between two tasks on its way back to the
// queue (so it counts as one more free worker: a worker sleeps only when it finds the queue empty,
// and this one will look first).
enum class Taker : unsigned char { AnyWorker, ReturningWorker };

// How long a worker that finds the queue empty keeps looking before it sleeps in the kernel.
// Calls that follow one another closely (a Promise settled, the next call made, some 30 to 80 us
// later) then find a worker awake, where a kernel wake-up would cost several microseconds of the
// calling thread and of the woken one. Bounded, so an idle pool sleeps.
inline constexpr std::chrono::microseconds kLookBeforeSleeping{100};

// The queue shared by the worker threads. Workers sleep in the kernel (a condition variable) while
// it is empty, after looking for a while (kLookBeforeSleeping); a push wakes a sleeping worker only
// when the awake workers that are free cannot take every queued unit, and wakes it after the lock
// is released, so that the woken worker does not at once block on it. A unit is one task, or a
// task and its watcher queued together (try_push_watched), which one worker takes. Once closed it
// takes no task: a pushed task is cancelled at once, and the tasks still queued are cancelled by
// `close`. A queue is never destroyed, because worker threads may still wait on it while the
// process exits. Shared by every worker and every thread that spawns, through its lock; the count
// of queued units is mirrored in an atomic that looking workers read without it.
class TaskQueue {
 public:
  // `lookers`: how many workers may look for a task at once before they sleep.
  explicit TaskQueue(std::size_t lookers = 1) noexcept : lookers_allowed_(lookers) {}

  // Throws std::bad_alloc when the queue has no room left for the task.
  void push(QueuedTask task, Taker taker = Taker::AnyWorker) EXCLUDES(mutex_);
  // Allocates nothing but the queue's room: false, with `task` left as it was, when that cannot be
  // had; true once the task is queued or, the queue being closed, cancelled.
  bool try_push(QueuedTask& task, Taker taker = Taker::AnyWorker) noexcept EXCLUDES(mutex_);
  // The same for `watcher` and `task` as one unit: the worker that takes it runs `watcher` first,
  // then `task`, so the two cost at most one wake-up. Both are left as they were on false.
  bool try_push_watched(QueuedTask& watcher, QueuedTask& task) noexcept EXCLUDES(mutex_);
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
  // Whether close() has begun; a waiter a worker would run itself is dropped from then on, as its
  // task would be.
  [[nodiscard]] bool closing() const noexcept { return closing_.load(std::memory_order_acquire); }
  // Closes the queue, wakes every worker and cancels the queued tasks; waits for no worker.
  void close() noexcept EXCLUDES(mutex_);

 private:
  struct Unit {
    QueuedTask first;
    QueuedTask second;  // no body when the unit is one task
  };

  // Runs tasks until the queue is closed or, for a helper (`idle` given), until it has slept for
  // `idle` without being woken.
  void serve(std::optional<std::chrono::nanoseconds> idle) noexcept EXCLUDES(mutex_);
  bool try_push_unit(Unit& unit, Taker taker) noexcept EXCLUDES(mutex_);
  // Moves `unit` to the back of the queue; false, with `unit` left alone, when there is no room.
  bool append(Unit& unit) noexcept REQUIRES(mutex_);
  // Whether a sleeping worker must be woken for the queued units, `returning` more workers being
  // on their way back to the queue; if so, it is counted as woken. `unless_pending`: not while
  // another wake is on its way, as the worker it wakes wakes the next (each worker that takes a
  // unit wakes one more while units are left over).
  bool claim_wake(std::size_t returning, bool unless_pending) REQUIRES(mutex_);
  // Looks for a queued unit without the lock for up to kLookBeforeSleeping; true if one was seen.
  bool look_for_work() const noexcept;
  void mirror_size() REQUIRES(mutex_) { queued_.store(tasks_.size(), std::memory_order_release); }

  Mutex mutex_;
  ConditionVariable wake_;
  std::deque<Unit> tasks_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  // Each live worker is either running a task, free and awake (looking, or woken and not yet
  // back at the queue), or asleep; a wake moves one from asleep to free before it wakes up.
  std::size_t free_awake_ GUARDED_BY(mutex_) = 0;
  std::size_t asleep_ GUARDED_BY(mutex_) = 0;
  std::size_t wakes_pending_ GUARDED_BY(mutex_) = 0;  // wakes no sleeper has taken up yet
  std::size_t looking_ GUARDED_BY(mutex_) = 0;
  const std::size_t lookers_allowed_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> closing_{false};
  std::atomic<std::size_t> helpers_{0};  // helper threads started and not yet ended
};

// Ends a task that will never run.
void cancel_task(QueuedTask& task) noexcept;

}  // namespace dirtally::pool
