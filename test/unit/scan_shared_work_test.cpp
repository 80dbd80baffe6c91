#include "scan/shared_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace dirtally::scan {
namespace {

std::vector<int> items(int first, int count) {
  std::vector<int> made;
  for (int i = 0; i < count; ++i) made.push_back(first + i);
  return made;
}

TEST(SharedWorkTest, DepthFirstTakesTheNewestOneAtATime) {
  SharedWork<int> work(1, true);
  work.count_first_task();
  std::vector<int> shared = items(0, 5);
  EXPECT_EQ(work.share(shared), 0u) << "one task at most: none to add";
  EXPECT_TRUE(shared.empty());
  std::vector<int> taken;
  for (int expected = 4; expected >= 0; --expected) {
    ASSERT_TRUE(work.take_or_end(taken, 16));
    EXPECT_EQ(taken.back(), expected);
  }
  EXPECT_EQ(taken.size(), 5u);
  EXPECT_FALSE(work.take_or_end(taken, 16));
  EXPECT_EQ(work.tasks(), 0u);
}

TEST(SharedWorkTest, StarvedWhileATaskCouldBeAddedAndNothingIsShared) {
  SharedWork<int> work(2, false);
  work.count_first_task();
  EXPECT_TRUE(work.starved_hint()) << "one task of two, nothing shared";
  std::vector<int> shared = items(0, 3);
  EXPECT_EQ(work.share(shared), 1u);
  EXPECT_FALSE(work.starved_hint()) << "items wait to be taken";
  std::vector<int> taken;
  while (work.size_hint() != 0) ASSERT_TRUE(work.take_or_end(taken, 16));
  EXPECT_FALSE(work.starved_hint()) << "both tasks run: none could be added";
  EXPECT_FALSE(work.take_or_end(taken, 16));
  EXPECT_TRUE(work.starved_hint()) << "a task ended: one could be added again";
}

TEST(SharedWorkTest, WantedWhileATaskWaitsOrCouldBeAdded) {
  SharedWork<int> work(2, false);
  work.count_first_task();
  EXPECT_TRUE(work.wanted_hint()) << "a task could be added";
  EXPECT_EQ(work.takers_hint(), 1u);
  std::vector<int> shared = items(0, 1);
  EXPECT_EQ(work.share(shared), 1u);
  EXPECT_FALSE(work.wanted_hint()) << "an item waits already";
  std::vector<int> taken;
  ASSERT_TRUE(work.take(taken, 16));
  EXPECT_FALSE(work.take(taken, 16)) << "none left; the task goes on";
  EXPECT_EQ(work.tasks(), 2u);
  EXPECT_FALSE(work.wanted_hint()) << "both tasks run";
  EXPECT_EQ(work.takers_hint(), 1u) << "never fewer than one piece";
  work.begin_waiting();
  work.begin_waiting();
  EXPECT_TRUE(work.wanted_hint()) << "a task waits";
  EXPECT_EQ(work.takers_hint(), 2u);
  work.end_waiting();
  work.end_waiting();
  EXPECT_FALSE(work.wanted_hint());
}

TEST(SharedWorkTest, ARaisedLimitAddsTasksAsItemsAreShared) {
  SharedWork<int> work(1, false);
  work.count_first_task();
  std::vector<int> shared = items(0, 4);
  EXPECT_EQ(work.share(shared), 0u) << "one task at most";
  work.raise_task_limit(3);
  EXPECT_EQ(work.most_tasks(), 3u);
  shared = items(4, 4);
  EXPECT_EQ(work.share(shared), 2u) << "room for two more";
  work.raise_task_limit(2);
  EXPECT_EQ(work.most_tasks(), 3u) << "a limit is never lowered";
}

TEST(SharedWorkTest, ParallelTakersGetTheOldestFirstInBatches) {
  SharedWork<int> work(4, false);
  work.count_first_task();
  std::vector<int> shared = items(0, 80);
  EXPECT_EQ(work.share(shared), 3u) << "tasks are added up to the limit";
  EXPECT_EQ(work.tasks(), 4u);
  EXPECT_EQ(work.size_hint(), 80u);
  std::vector<int> taken;
  ASSERT_TRUE(work.take_or_end(taken, 16));
  // A tenth of the queue (80 / (2 * 4)), the oldest on top of the taker's stack.
  EXPECT_EQ(taken, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  taken.clear();
  ASSERT_TRUE(work.take_or_end(taken, 3));
  EXPECT_EQ(taken, (std::vector<int>{12, 11, 10}));
  EXPECT_EQ(work.size_hint(), 67u);
}

TEST(SharedWorkTest, NeverAddsMoreTasksThanItemsOrTheLimit) {
  SharedWork<int> work(8, false);
  work.count_first_task();
  std::vector<int> two = items(0, 2);
  EXPECT_EQ(work.share(two), 2u);
  std::vector<int> many = items(2, 100);
  EXPECT_EQ(work.share(many), 5u);
  std::vector<int> more = items(102, 100);
  EXPECT_EQ(work.share(more), 0u);
  EXPECT_EQ(work.tasks(), 8u);
  EXPECT_EQ(work.drain_and_end(), 202u);
  EXPECT_EQ(work.tasks(), 7u);
  std::vector<int> taken;
  EXPECT_FALSE(work.take_or_end(taken, 16));
  EXPECT_EQ(work.tasks(), 6u);
}

// Tasks that share what they take (each item below a bound makes two more) and end when the queue
// is empty: every item is taken exactly once, and the task count never passes the limit or goes
// below zero, whatever the interleaving.
TEST(SharedWorkTest, ConcurrentTakersAndSharersLoseNothing) {
  constexpr std::size_t kLimit = 6;
  constexpr int kBound = 1 << 14;
  SharedWork<int> work(kLimit, false);
  std::vector<int> root{1};
  ASSERT_EQ(work.share(root), 1u) << "the first item calls for the first task";
  std::atomic<int> taken_count{0};
  std::atomic<bool> over_limit{false};
  std::vector<std::thread> threads;
  std::mutex threads_mutex;
  std::function<void()> task = [&] {
    std::vector<int> stack;
    std::vector<int> children;
    while (work.take_or_end(stack, 4)) {
      while (!stack.empty()) {
        const int item = stack.back();
        stack.pop_back();
        taken_count.fetch_add(1);
        if (item < kBound) {
          children.push_back(item * 2);
          children.push_back(item * 2 + 1);
        }
      }
      const std::size_t more = work.share(children);
      if (work.tasks() > kLimit) over_limit = true;
      const std::lock_guard<std::mutex> guard(threads_mutex);
      for (std::size_t i = 0; i < more; ++i) threads.emplace_back(task);
    }
  };
  {
    const std::lock_guard<std::mutex> guard(threads_mutex);
    threads.emplace_back(task);
  }
  for (std::size_t joined = 0;; ++joined) {
    std::thread next;
    {
      const std::lock_guard<std::mutex> guard(threads_mutex);
      if (joined == threads.size()) break;
      next = std::move(threads[joined]);
    }
    next.join();
  }
  EXPECT_EQ(taken_count.load(), 2 * kBound - 1) << "the items of a complete binary tree";
  EXPECT_FALSE(over_limit.load());
  EXPECT_EQ(work.tasks(), 0u);
  EXPECT_EQ(work.size_hint(), 0u);
}

}  // namespace
}  // namespace dirtally::scan
