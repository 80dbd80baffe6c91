/*
 * Lets idle tasks take pending directories from busy ones. A task claims a stack, and another that
 * runs dry takes the oldest half of the stack that looks fullest. Sizes are compared without
 * locks, so the choice is only a guess that is checked again under the one lock taken.
 */
#include "scan/task_stacks.h"

#include <utility>

namespace dirtally::scan {

TaskStacks::TaskStacks(std::size_t count)
    : stacks_(count == 0 ? nullptr : std::make_unique<TaskStack[]>(count)), count_(count) {}

TaskStack* TaskStacks::claim() noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    TaskStack& stack = stacks_[i];
    // The plain load skips taken stacks cheaply; the exchange decides between racing tasks, and
    // its acquire pairs with the release store in release().
    if (!stack.claimed.load(std::memory_order_relaxed) &&
        !stack.claimed.exchange(true, std::memory_order_acquire))
      return &stack;
  }
  return nullptr;
}

bool TaskStacks::take_from_fullest(const TaskStack* own, std::vector<PendingRange>& into) noexcept {
  TaskStack* fullest = nullptr;
  std::size_t most = 1;
  for (std::size_t i = 0; i < count_; ++i) {
    TaskStack& stack = stacks_[i];
    if (&stack == own) continue;
    const std::size_t size = stack.size_hint.load(std::memory_order_relaxed);
    if (size > most) {
      most = size;
      fullest = &stack;
    }
  }
  if (fullest == nullptr) return false;
  const MutexLock guard(fullest->mutex);
  std::vector<PendingRange>& ranges = fullest->ranges;
  std::size_t taken = 0;
  if (ranges.size() >= 2) {
    std::size_t count = ranges.size() / 2;
    // Staying within the capacity keeps push_back from allocating, which could throw out of this
    // noexcept function.
    if (count > into.capacity()) count = into.capacity();
    for (std::size_t i = 0; i < count; ++i) {
      taken += weight_of(ranges[i]);
      into.push_back(std::move(ranges[i]));
    }
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(count));
  } else if (ranges.size() == 1) {
    PendingRange& only = ranges.front();
    const std::uint32_t half = (only.end - only.begin) / 2;
    if (half == 0) return false;
    // For 4 to 9, half is 2: the taker gets 7 to 9, the owner keeps 4 to 7.
    into.push_back(PendingRange{only.group, only.end - half, only.end});
    only.end -= half;
    taken = half;
  } else {
    return false;
  }
  fullest->size_hint.fetch_sub(taken, std::memory_order_relaxed);
  return true;
}

}  // namespace dirtally::scan
