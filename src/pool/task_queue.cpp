/*
 * Hands tasks from pushing threads to workers through one deque under one lock. Pushes end in
 * try_push_unit and workers stay in serve; both ask claim_wake under the lock whether a sleeper is
 * needed, and notify it after unlocking. Bodies run and ends are reported through
 * JoinState::finish with the lock released, since finishing may push a waiter onto this same
 * queue. Closing takes the whole deque out and cancels what it held; a later push is cancelled on
 * the pushing thread.
 */
#include "pool/task_queue.h"

#include <new>
#include <utility>

#include "common/spin_wait.h"
#include "pool/join_handle.h"
#include "pool/worker_thread.h"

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

// The task's own state goes before anyone waiting for it is woken. This worker goes back to the
// queue next, so it runs the waiter itself.
void run_task(QueuedTask& task) noexcept {
  TaskEnd end = run_catching(task.body);
  task.body = {};
  if (task.state) std::exchange(task.state, nullptr)->finish(end, Taker::ReturningWorker);
}

}  // namespace

// Accepts an empty slot too: with no state nobody is told, so callers pass both halves of a unit
// without checking the second.
void cancel_task(QueuedTask& task) noexcept {
  std::shared_ptr<JoinState> state = std::move(task.state);
  task.body = {};
  if (state) state->finish({TaskEnd::Kind::Cancelled, nullptr});
}

void TaskQueue::push(QueuedTask task, Taker taker) {
  if (!try_push(task, taker)) throw std::bad_alloc();
}

bool TaskQueue::try_push(QueuedTask& task, Taker taker) noexcept {
  Unit unit{std::move(task), {}};
  if (try_push_unit(unit, taker)) return true;
  task = std::move(unit.first);
  return false;
}

bool TaskQueue::try_push_watched(QueuedTask& watcher, QueuedTask& task) noexcept {
  Unit unit{std::move(watcher), std::move(task)};
  if (try_push_unit(unit, Taker::AnyWorker)) return true;
  watcher = std::move(unit.first);
  task = std::move(unit.second);
  return false;
}

// The deque allocates its room before it moves the unit in, and leaves the unit alone when that
// fails.
bool TaskQueue::append(Unit& unit) noexcept {
  try {
    tasks_.push_back(std::move(unit));
  } catch (...) {
    return false;
  }
  mirror_size();
  return true;
}

// False means only that there was no room; a closed queue cancels the unit and still returns true.
bool TaskQueue::try_push_unit(Unit& unit, Taker taker) noexcept {
  std::optional<bool> wake;  // none when the queue is closed
  {
    const MutexLock guard(mutex_);
    if (!closed_) {
      if (!append(unit)) return false;
      wake = claim_wake(taker == Taker::ReturningWorker ? 1 : 0, !on_worker_thread());
    }
  }
  if (!wake) {
    cancel_task(unit.first);
    cancel_task(unit.second);
  } else if (*wake) {
    wake_.notify_one();
  }
  return true;
}

bool TaskQueue::claim_wake(std::size_t returning, bool unless_pending) {
  // With one free worker and one asleep, a first queued unit (1 <= 1) wakes nobody and a second (2
  // > 1) claims the sleeper; with `returning` at 1 the second (2 <= 2) wakes nobody either.
  if (asleep_ == 0 || tasks_.size() <= free_awake_ + returning) return false;
  if (unless_pending && wakes_pending_ != 0) return false;
  // The sleeper is counted as free before it runs, so that the next push does not claim it again.
  --asleep_;
  ++free_awake_;
  ++wakes_pending_;
  return true;
}

bool TaskQueue::look_for_work() const noexcept {
  const auto deadline = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  for (unsigned round = 1;; ++round) {
    // Only a hint: another worker may take the unit first, so serve checks again under the lock. A
    // closing also ends the look.
    if (queued_.load(std::memory_order_acquire) != 0 || closing_.load(std::memory_order_relaxed)) {
      return true;
    }
    spin_wait_hint();
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// Holds the lock at every turn of the loop; lets it go to look, to sleep and to run a unit.
void TaskQueue::serve(std::optional<std::chrono::nanoseconds> idle) noexcept {
  mutex_.lock();
  ++free_awake_;
  bool looked = false;
  for (;;) {
    if (closed_) break;
    if (tasks_.empty()) {
      if (!looked && looking_ < lookers_allowed_) {
        ++looking_;
        mutex_.unlock();
        looked = !look_for_work();
        mutex_.lock();
        --looking_;
        continue;
      }
      looked = false;
      --free_awake_;
      ++asleep_;
      // The wait depends on the counter, not on the notification, so a wake claimed before this
      // thread waits is not lost and a spurious wake-up goes back to sleep.
      while (!closed_ && wakes_pending_ == 0) {
        if (!idle) {
          wake_.wait(mutex_);
        } else if (!wake_.wait_for(mutex_, *idle) && wakes_pending_ == 0 && !closed_) {
          --asleep_;
          mutex_.unlock();
          return;
        }
      }
      // The waker counted this worker as free already; a closing counts it back itself.
      if (wakes_pending_ > 0) {
        --wakes_pending_;
      } else {
        --asleep_;
        ++free_awake_;
      }
      continue;
    }
    Unit unit = std::move(tasks_.front());
    tasks_.pop_front();
    mirror_size();
    // Lowered before claim_wake, so that the units left over are weighed against the other free
    // workers only.
    --free_awake_;
    const bool wake = claim_wake(0, false);
    mutex_.unlock();
    if (wake) wake_.notify_one();
    run_task(unit.first);
    if (unit.second.body) run_task(unit.second);
    mutex_.lock();
    ++free_awake_;
    looked = false;
  }
  --free_awake_;
  mutex_.unlock();
}

void TaskQueue::run_worker() noexcept { serve(std::nullopt); }

void TaskQueue::run_helper(std::chrono::nanoseconds idle) noexcept { serve(idle); }

bool TaskQueue::count_helper(std::size_t most) noexcept {
  std::size_t live = helpers_.load(std::memory_order_relaxed);
  while (live < most) {
    // A failed exchange reloads `live`, so the limit is tested again before each attempt.
    if (helpers_.compare_exchange_weak(live, live + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void TaskQueue::close() noexcept {
  std::deque<Unit> cancelled;
  {
    const MutexLock guard(mutex_);
    closed_ = true;
    closing_.store(true, std::memory_order_release);
    // Swapped out in the same locked section that sets closed_, so no push can slip in between and
    // leave a unit behind.
    cancelled.swap(tasks_);
    mirror_size();
    wake_.notify_all();
  }
  for (Unit& unit : cancelled) {
    cancel_task(unit.first);
    cancel_task(unit.second);
  }
}

}  // namespace dirtally::pool
