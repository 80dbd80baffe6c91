#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

#include "common/mutex.h"

namespace dirtally::scan {

// How many units of work an item stands for; an item type may say otherwise (found by ADL).
template <class Item>
std::size_t weight_of(const Item& /*item*/) noexcept {
  return 1;
}

// The pending items of one scan that any of its tasks may take, and the count of its tasks (queued
// on the pool or running). Any thread may call it; one lock guards both, so "the queue is empty, so
// this task ends" and "items were added, so tasks are added" never miss each other: while items are
// shared, at least one task is alive to take them.
//
// Tasks keep their own items in a private stack and share only what others may need (see
// folder_scan.cpp). Items are taken from the front, the oldest (shallowest) first, which hands a
// taker the biggest remaining subtrees; with `depth_first` they are taken from the back, so one
// task walks the tree in strict depth-first (last in, first out) order.
template <class Item>
class SharedWork {
 public:
  SharedWork(std::size_t most_tasks, bool depth_first) noexcept
      : most_tasks_(most_tasks == 0 ? std::size_t{1} : most_tasks), depth_first_(depth_first) {}

  // Lets up to `most` tasks run from now on (never fewer than before); tasks are added as items
  // are shared.
  void raise_task_limit(std::size_t most) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (most > most_tasks_.load(std::memory_order_relaxed))
      most_tasks_.store(most, std::memory_order_relaxed);
  }

  // The first task: counted before it is spawned.
  void count_first_task() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    tasks_ = 1;
    tasks_hint_.store(tasks_, std::memory_order_relaxed);
  }

  // As share(), for items the calling task takes itself next: no task is added for them.
  void share_for_self(std::vector<Item>& items) EXCLUDES(mutex_) { share(items, false); }

  // Adds `items` (emptied) in their order; returns how many more tasks the caller must spawn, at
  // most one per item and never beyond the task limit (none unless `add_tasks`). They are counted
  // already. If it throws (no memory), nothing was added and `items` is as it was.
  std::size_t share(std::vector<Item>& items, bool add_tasks = true) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    std::size_t pushed = 0;
    try {
      for (; pushed < items.size(); ++pushed) items_.push_back(std::move(items[pushed]));
    } catch (...) {
      while (pushed > 0) {
        items[--pushed] = std::move(items_.back());
        items_.pop_back();
      }
      throw;
    }
    const std::size_t added = items.size();
    items.clear();
    size_hint_.store(items_.size(), std::memory_order_relaxed);
    if (!add_tasks) return 0;
    const std::size_t most = most_tasks_.load(std::memory_order_relaxed);
    const std::size_t room = most > tasks_ ? most - tasks_ : 0;
    const std::size_t more = added < room ? added : room;
    tasks_ += more;
    tasks_hint_.store(tasks_, std::memory_order_relaxed);
    return more;
  }

  // Moves up to `most` items into `into` (in the order the taker should walk them: the last one
  // first), or, when there is none, ends the calling task and returns false.
  bool take_or_end(std::vector<Item>& into, std::size_t most) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (items_.empty()) {
      --tasks_;
      tasks_hint_.store(tasks_, std::memory_order_relaxed);
      return false;
    }
    take_locked(into, most);
    return true;
  }

  // Moves up to `most` items into `into`, as take_or_end does; false, and the task goes on, when
  // there is none.
  bool take(std::vector<Item>& into, std::size_t most) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (items_.empty()) return false;
    take_locked(into, most);
    return true;
  }

  // Removes every item and ends the calling task; returns the weight of the items removed.
  // Allocates nothing (a new deque would allocate its map), so a scan out of memory can end.
  std::size_t drain_and_end() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    std::size_t weight = 0;
    for (const Item& item : items_) weight += weight_of(item);
    items_.clear();
    size_hint_.store(0, std::memory_order_relaxed);
    --tasks_;
    tasks_hint_.store(tasks_, std::memory_order_relaxed);
    return weight;
  }

  // Ends the calling task if nothing is shared; returns whether it ended. A task whose slice ends
  // with nothing of its own asks this rather than queueing itself again for nothing.
  bool end_if_idle() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (!items_.empty()) return false;
    --tasks_;
    tasks_hint_.store(tasks_, std::memory_order_relaxed);
    return true;
  }

  // Ends a task that could not be spawned.
  void end_task() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    --tasks_;
    tasks_hint_.store(tasks_, std::memory_order_relaxed);
  }

  // A task that found nothing shared and looks again for a while before it ends says so, so that
  // listings share what they find at once (wanted_hint); the two calls pair.
  void begin_waiting() noexcept { waiting_.fetch_add(1, std::memory_order_relaxed); }
  void end_waiting() noexcept { waiting_.fetch_sub(1, std::memory_order_relaxed); }

  // Whether an item shared now would be taken at once: nothing is shared, and a task waits for
  // work or could be added. Read without the lock.
  [[nodiscard]] bool wanted_hint() const noexcept {
    return size_hint_.load(std::memory_order_relaxed) == 0 &&
           (waiting_.load(std::memory_order_relaxed) != 0 ||
            tasks_hint_.load(std::memory_order_relaxed) <
                most_tasks_.load(std::memory_order_relaxed));
  }
  // How many items shared now would each have a task of their own at once (waiting or added), at
  // least one. Read without the lock.
  [[nodiscard]] std::size_t takers_hint() const noexcept {
    const std::size_t most = most_tasks_.load(std::memory_order_relaxed);
    const std::size_t tasks = tasks_hint_.load(std::memory_order_relaxed);
    const std::size_t takers =
        (most > tasks ? most - tasks : 0) + waiting_.load(std::memory_order_relaxed);
    return takers == 0 ? 1 : takers;
  }

  // How many items are shared, read without the lock: a hint for deciding whether to share more.
  [[nodiscard]] std::size_t size_hint() const noexcept {
    return size_hint_.load(std::memory_order_relaxed);
  }
  // Whether a task more could be spawned and nothing shared waits for it, read without the lock:
  // a hint that sharing now would put an idle thread to work.
  [[nodiscard]] bool starved_hint() const noexcept {
    return size_hint_.load(std::memory_order_relaxed) == 0 &&
           tasks_hint_.load(std::memory_order_relaxed) <
               most_tasks_.load(std::memory_order_relaxed);
  }
  // Whether a task more could be spawned, read without the lock.
  [[nodiscard]] bool room_hint() const noexcept {
    return tasks_hint_.load(std::memory_order_relaxed) <
           most_tasks_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] std::size_t tasks() const EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    return tasks_;
  }
  [[nodiscard]] std::size_t most_tasks() const noexcept {
    return most_tasks_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] bool depth_first() const noexcept { return depth_first_; }

 private:
  void take_locked(std::vector<Item>& into, std::size_t most) REQUIRES(mutex_) {
    std::size_t count =
        depth_first_ ? 1 : items_.size() / (2 * most_tasks_.load(std::memory_order_relaxed));
    if (count < 1) count = 1;
    if (count > most) count = most;
    if (depth_first_) {
      into.push_back(std::move(items_.back()));
      items_.pop_back();
    } else {
      // The oldest ends up on top of the taker's stack, so it is walked first.
      for (std::size_t i = count; i-- > 0;) into.push_back(std::move(items_[i]));
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    size_hint_.store(items_.size(), std::memory_order_relaxed);
  }

  mutable Mutex mutex_;
  std::deque<Item> items_ GUARDED_BY(mutex_);
  std::size_t tasks_ GUARDED_BY(mutex_) = 0;
  std::atomic<std::size_t> size_hint_{0};
  std::atomic<std::size_t> tasks_hint_{0};
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::size_t> most_tasks_;  // written under the lock, read anywhere
  const bool depth_first_;
};

}  // namespace dirtally::scan
