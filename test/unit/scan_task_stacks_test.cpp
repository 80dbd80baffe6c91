#include "scan/task_stacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dirtally::scan {
namespace {

std::shared_ptr<const SiblingGroup> group_of(std::size_t members) {
  auto group = std::make_shared<SiblingGroup>();
  for (std::size_t i = 0; i < members; ++i)
    group->add("d" + std::to_string(i), DevIno{1, i + 1}, i, nullptr);
  return group;
}

// Puts ranges of the given sizes on `stack`, the first one oldest, as its owner would.
void fill(TaskStack& stack, const std::vector<std::uint32_t>& sizes) {
  const MutexLock guard(stack.mutex);
  for (const std::uint32_t size : sizes) {
    stack.ranges.push_back(PendingRange{group_of(size), 0, size});
    stack.size_hint.fetch_add(size);
  }
}

std::vector<std::uint32_t> sizes_of(const std::vector<PendingRange>& ranges) {
  std::vector<std::uint32_t> sizes;
  for (const PendingRange& range : ranges) sizes.push_back(range.end - range.begin);
  return sizes;
}

TEST(TaskStacksTest, EachStackGoesToOneTaskAtATime) {
  TaskStacks stacks(2);
  TaskStack* first = stacks.claim();
  TaskStack* second = stacks.claim();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(stacks.claim(), nullptr) << "both are claimed";
  TaskStacks::release(*first);
  EXPECT_EQ(stacks.claim(), first) << "a released stack is claimed again";
  EXPECT_EQ(TaskStacks(0).claim(), nullptr) << "a scan of one task has none";
}

// What a task with nothing takes from the fullest other stack, for several stacks of its owner.
TEST(TaskStacksTest, TakesTheOlderHalfOfTheFullestOtherStack) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> victim;  // its ranges' sizes, oldest first
    std::size_t room;                   // the taker's capacity
    bool taken;
    std::vector<std::uint32_t> taken_sizes;
    std::vector<std::uint32_t> left_sizes;
  };
  const std::vector<Case> cases = {
      {"several ranges: the older half", {3, 1, 4, 2}, 8, true, {3, 1}, {4, 2}},
      {"no more than the taker has room for", {1, 1, 1, 1, 1, 1}, 2, true, {1, 1}, {1, 1, 1, 1}},
      {"one range: the half its owner walks last", {5}, 8, true, {2}, {3}},
      {"one directory stays with its owner", {1}, 8, false, {}, {1}},
      {"nothing", {}, 8, false, {}, {}},
  };
  for (const Case& c : cases) {
    TaskStacks stacks(2);
    TaskStack* own = stacks.claim();
    TaskStack* victim = stacks.claim();
    fill(*victim, c.victim);
    std::vector<PendingRange> into;
    into.reserve(c.room);
    const std::size_t room = into.capacity() < c.room ? into.capacity() : c.room;
    ASSERT_EQ(room, c.room) << c.what;
    EXPECT_EQ(stacks.take_from_fullest(own, into), c.taken) << c.what;
    EXPECT_EQ(sizes_of(into), c.taken_sizes) << c.what;
    const MutexLock guard(victim->mutex);
    EXPECT_EQ(sizes_of(victim->ranges), c.left_sizes) << c.what;
    std::size_t left = 0;
    for (const std::uint32_t size : c.left_sizes) left += size;
    EXPECT_EQ(victim->size_hint.load(), left) << c.what << ": the hint follows";
  }
}

TEST(TaskStacksTest, NeverTakesFromItsOwnStackAndPicksTheFullest) {
  TaskStacks stacks(3);
  TaskStack* own = stacks.claim();
  TaskStack* small = stacks.claim();
  TaskStack* big = stacks.claim();
  fill(*own, {50});
  fill(*small, {2});
  fill(*big, {6});
  std::vector<PendingRange> into;
  into.reserve(4);
  ASSERT_TRUE(stacks.take_from_fullest(own, into));
  EXPECT_EQ(sizes_of(into), (std::vector<std::uint32_t>{3}));
  const MutexLock guard(big->mutex);
  EXPECT_EQ(sizes_of(big->ranges), (std::vector<std::uint32_t>{3}));
}

// An owner walks its stack while takers take from it: every directory is walked exactly once.
TEST(TaskStacksTest, AnOwnerAndItsTakersLoseNothing) {
  constexpr std::uint32_t kRanges = 2000;
  constexpr std::uint32_t kSize = 7;
  TaskStacks stacks(4);
  TaskStack* owner = stacks.claim();
  fill(*owner, std::vector<std::uint32_t>(kRanges, kSize));
  std::atomic<std::size_t> walked{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t) {
    takers.emplace_back([&] {
      TaskStack* own = stacks.claim();
      std::vector<PendingRange> into;
      while (!done.load()) {
        into.clear();
        into.reserve(8);
        if (!stacks.take_from_fullest(own, into)) continue;
        for (const PendingRange& range : into) walked.fetch_add(range.end - range.begin);
      }
    });
  }
  for (;;) {
    const MutexLock guard(owner->mutex);
    if (owner->ranges.empty()) break;
    PendingRange& top = owner->ranges.back();
    ++top.begin;
    owner->size_hint.fetch_sub(1);
    walked.fetch_add(1);
    if (top.begin == top.end) owner->ranges.pop_back();
  }
  done.store(true);
  for (std::thread& taker : takers) taker.join();
  EXPECT_EQ(walked.load(), std::size_t{kRanges} * kSize);
}

}  // namespace
}  // namespace dirtally::scan
