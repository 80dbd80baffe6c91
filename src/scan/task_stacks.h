#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "common/mutex.h"
#include "scan/sibling_group.h"

namespace dirtally::scan {

// One running task's pending directories, walked by their owner from the back (depth first) and
// taken by other tasks from the front (the oldest: the biggest subtrees) while the owner is busy
// listing, or preempted. Each access holds the lock: the owner's, once a directory; a taker's,
// rarely.
struct TaskStack {
  Mutex mutex;
  std::vector<PendingRange> ranges GUARDED_BY(mutex);
  // How many directories `ranges` holds, written under the lock and read by takers without it.
  std::atomic<std::size_t> size_hint{0};
  std::atomic<bool> claimed{false};
};

// The stacks of one scan's running tasks: a task claims one for a slice and gives it back empty.
// Any thread may call it; each stack is guarded by its own lock, and no thread holds two stacks'
// locks at once (an owner may hold the shared queue's lock inside its own; a taker holds no other).
class TaskStacks {
 public:
  // Room for `count` tasks at once; more get no stack here (and keep theirs to themselves).
  explicit TaskStacks(std::size_t count);

  // A free stack, or none.
  TaskStack* claim() noexcept;
  static void release(TaskStack& stack) noexcept {
    stack.claimed.store(false, std::memory_order_release);
  }

  // Moves into `into` (empty, with room for at least one range) the older half of the fullest
  // other stack that holds two directories or more, or the half of its one range that its owner
  // would walk last; at most `into.capacity()` ranges. False when no stack has that much.
  bool take_from_fullest(const TaskStack* own, std::vector<PendingRange>& into) noexcept;

 private:
  std::unique_ptr<TaskStack[]> stacks_;
  std::size_t count_;
};

}  // namespace dirtally::scan
