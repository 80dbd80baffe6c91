// How the pool's workers wake and sleep: a task and its watcher cost one worker's wake-up, and
// workers that look for work before sleeping all end up asleep in the kernel once work stops.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "owned_runtime.h"
#include "pool/background_runtime.h"
#include "pool/join_handle.h"
#include "thread_sleep_state.h"
#include "timed_latch.h"

namespace dirtally::pool {
namespace {

using test::asleep_on_futex;
using test::TimedLatch;
using test::voluntary_switches;

// The thread ids of every worker of `runtime`, from as many tasks that wait for each other.
std::vector<pid_t> worker_tids(BackgroundRuntime& runtime, std::size_t count) {
  auto all_started = std::make_shared<TimedLatch>(static_cast<int>(count));
  auto tids = std::make_shared<std::vector<std::atomic<pid_t>>>(count);
  for (std::size_t i = 0; i < count; ++i) {
    runtime.spawn([all_started, tids, i] {
      (*tids)[i].store(gettid());
      all_started->count_down();
      EXPECT_TRUE(all_started->wait_for());
    });
  }
  EXPECT_TRUE(all_started->wait_for());
  std::vector<pid_t> result;
  for (const auto& tid : *tids) result.push_back(tid.load());
  return result;
}

bool all_asleep(const std::vector<pid_t>& tids) {
  for (const pid_t tid : tids) {
    if (!asleep_on_futex(tid)) return false;
  }
  return true;
}

// How a watched task ends, and what its watcher must learn.
struct WatchedEnd {
  const char* name;
  bool faults;
  TaskEnd::Kind kind;
};
constexpr WatchedEnd kWatchedEnds[] = {
    {"completes", false, TaskEnd::Kind::Completed},
    {"throws", true, TaskEnd::Kind::Faulted},
};

// One worker takes both: the watcher first, with the task's join handle, then the task, whose
// end the watcher learns. The other worker sleeps through it.
TEST(TaskQueueWakeTest, WatchedTaskAndItsWatcherRunOnOneWorkerAndWakeNoOther) {
  const test::OwnedRuntime runtime = test::start_runtime(2);
  const std::vector<pid_t> tids = worker_tids(*runtime, 2);
  for (int round = 0; round < 6; ++round) {
    const WatchedEnd& expected = kWatchedEnds[round % 2];
    SCOPED_TRACE(std::string(expected.name) + ", round " + std::to_string(round));
    ASSERT_TRUE(test::eventually([&] { return all_asleep(tids); }))
        << "the workers never went to sleep on the empty queue";
    const long switches_before[2] = {voluntary_switches(tids[0]), voluntary_switches(tids[1])};
    auto order = std::make_shared<std::atomic<int>>(0);
    auto watcher_at = std::make_shared<std::atomic<int>>(-1);
    auto task_at = std::make_shared<std::atomic<int>>(-1);
    auto watcher_tid = std::make_shared<std::atomic<pid_t>>(0);
    auto task_tid = std::make_shared<std::atomic<pid_t>>(0);
    auto learnt = std::make_shared<TimedLatch>(1);
    auto end_kind = std::make_shared<std::atomic<int>>(-1);
    UniqueFunction<void()> task = [order, task_at, task_tid, faults = expected.faults] {
      task_at->store(order->fetch_add(1));
      task_tid->store(gettid());
      if (faults) throw "boom";
    };
    ASSERT_TRUE(runtime->spawn_watched(
        task, [order, watcher_at, watcher_tid, learnt, end_kind](JoinHandle handle) {
          watcher_at->store(order->fetch_add(1));
          watcher_tid->store(gettid());
          std::move(handle).then([learnt, end_kind](TaskEnd end) {
            end_kind->store(static_cast<int>(end.kind));
            learnt->count_down();
          });
        }));
    ASSERT_TRUE(learnt->wait_for());
    EXPECT_EQ(end_kind->load(), static_cast<int>(expected.kind));
    EXPECT_EQ(watcher_at->load(), 0) << "the watcher did not run first";
    EXPECT_EQ(task_at->load(), 1);
    EXPECT_EQ(watcher_tid->load(), task_tid->load()) << "two workers shared the pair";
    const std::size_t other = task_tid->load() == tids[0] ? 1 : 0;
    // Had the other worker been woken, it would be asleep again only after one more switch.
    ASSERT_TRUE(test::eventually([&] { return all_asleep(tids); }));
    EXPECT_EQ(voluntary_switches(tids[other]), switches_before[other]) << "the other was woken";
  }
}

// Nothing of a pair runs on a runtime that has shut down; both are released at once.
TEST(TaskQueueWakeTest, WatchedPairOnAShutDownRuntimeIsReleasedUnrun) {
  const test::OwnedRuntime runtime = test::start_runtime(1);
  runtime->shut_down();
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto task_state = std::make_shared<int>(0);
  auto watcher_state = std::make_shared<int>(0);
  const std::weak_ptr<int> task_released = task_state;
  const std::weak_ptr<int> watcher_released = watcher_state;
  UniqueFunction<void()> task = [ran, task_state] { ++*ran; };
  task_state.reset();
  ASSERT_TRUE(runtime->spawn_watched(task, [ran, watcher_state](JoinHandle) { ++*ran; }));
  watcher_state.reset();
  EXPECT_TRUE(task_released.expired());
  EXPECT_TRUE(watcher_released.expired());
  EXPECT_EQ(ran->load(), 0);
}

// Tasks pushed from a thread that is not a worker, all at once while every worker sleeps, wake
// one worker, and each worker that takes one wakes the next: all of them run at the same time
// (here they wait for each other, so a worker left asleep would leave them waiting).
TEST(TaskQueueWakeTest, EveryWorkerWakesForTasksPushedTogetherFromOutside) {
  constexpr std::size_t kWorkers = 4;
  const test::OwnedRuntime runtime = test::start_runtime(kWorkers);
  const std::vector<pid_t> tids = worker_tids(*runtime, kWorkers);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(test::eventually([&] { return all_asleep(tids); }));
    auto together = std::make_shared<TimedLatch>(kWorkers);
    auto met = std::make_shared<std::atomic<int>>(0);
    for (std::size_t i = 0; i < kWorkers; ++i) {
      runtime->spawn([together, met] {
        together->count_down();
        if (together->wait_for()) ++*met;
      });
    }
    ASSERT_TRUE(together->wait_for()) << "a worker stayed asleep with a task queued";
    EXPECT_TRUE(test::eventually([&] { return met->load() == static_cast<int>(kWorkers); }));
  }
}

// Workers look for work for a bounded while after each task: once the tasks stop coming, every
// worker sleeps in the kernel again, so an idle pool uses no processor time.
TEST(TaskQueueWakeTest, WorkersAllSleepInTheKernelOnceTasksStop) {
  constexpr std::size_t kWorkers = 4;
  constexpr int kTasks = 2000;
  const test::OwnedRuntime runtime = test::start_runtime(kWorkers);
  const std::vector<pid_t> tids = worker_tids(*runtime, kWorkers);
  auto done = std::make_shared<TimedLatch>(kTasks);
  for (int i = 0; i < kTasks; ++i) runtime->spawn([done] { done->count_down(); });
  ASSERT_TRUE(done->wait_for());
  EXPECT_TRUE(test::eventually([&] { return all_asleep(tids); }))
      << "a worker is still looking for work long after the last task";
}

}  // namespace
}  // namespace dirtally::pool
