#include "pool/background_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "end_recorder.h"
#include "eventually.h"
#include "owned_runtime.h"
#include "pool/join_handle.h"
#include "timed_latch.h"

namespace dirtally::pool {
namespace {

using test::EndRecorder;
using test::TimedLatch;

TEST(BackgroundRuntimeTest, SpawnOnAShutDownRuntimeReleasesTaskAndWaiterUnrun) {
  const test::OwnedRuntime runtime = test::start_runtime(2);
  runtime->shut_down();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto body_state = std::make_shared<int>(0);
  const std::weak_ptr<int> body_released = body_state;

  JoinHandle handle = runtime->spawn([body_state, ran] { ran->store(true); });
  body_state.reset();
  EXPECT_TRUE(body_released.expired()) << "the task is still held after its spawn returned";

  auto recorder = std::make_shared<EndRecorder>();
  const std::weak_ptr<EndRecorder> waiter_released = recorder;
  std::move(handle).then(EndRecorder::waiter(recorder));
  recorder.reset();
  EXPECT_TRUE(waiter_released.expired()) << "the waiter is still held on a closed runtime";
  EXPECT_FALSE(ran->load());
}

// Tasks that block (here, on a latch) beyond the worker count: helpers run them at once, no more
// than asked live, and they end once the queue stays empty.
TEST(BackgroundRuntimeTest, HelpersRunTasksBeyondTheWorkersAndEndWhenIdle) {
  const test::OwnedRuntime runtime = test::start_runtime(1);
  EXPECT_EQ(runtime->add_helpers(5, 3), 3u) << "at most three alive";
  EXPECT_EQ(runtime->add_helpers(1, 3), 0u);
  auto release = std::make_shared<TimedLatch>(1);
  auto started = std::make_shared<TimedLatch>(4);
  for (int i = 0; i < 4; ++i) {
    runtime->spawn([release, started] {
      started->count_down();
      EXPECT_TRUE(release->wait_for());
    });
  }
  EXPECT_TRUE(started->wait_for()) << "four blocking tasks need the worker and three helpers";
  release->count_down();
  EXPECT_TRUE(test::eventually([&] { return runtime->helper_count() == 0; }));
  EXPECT_EQ(runtime->add_helpers(1, 3), 1u) << "an ended helper's place is free again";
  ASSERT_TRUE(test::drain(*runtime));
}

TEST(BackgroundRuntimeTest, DetachedTaskRunsAndIsReleasedAfterwards) {
  const test::OwnedRuntime runtime = test::start_runtime(1);
  auto done = std::make_shared<TimedLatch>(1);
  auto body_state = std::make_shared<int>(0);
  const std::weak_ptr<int> body_released = body_state;

  runtime->spawn([body_state, done] { done->count_down(); });
  body_state.reset();

  EXPECT_TRUE(done->wait_for());
  ASSERT_TRUE(test::drain(*runtime));
  EXPECT_TRUE(body_released.expired());
}

// Spawns from several threads at once, each with its waiter: every task runs once and every
// waiter learns once that it completed.
TEST(BackgroundRuntimeTest, ConcurrentSpawnsFromSeveralThreadsEachCompleteExactlyOnce) {
  constexpr std::size_t kSpawners = 8;
  constexpr std::size_t kTasksEach = 300;
  constexpr std::size_t kTasks = kSpawners * kTasksEach;
  const test::OwnedRuntime runtime = test::start_runtime(4);
  auto runs = std::make_shared<std::vector<std::atomic<int>>>(kTasks);
  auto completions = std::make_shared<std::vector<std::atomic<int>>>(kTasks);
  auto all_waiters = std::make_shared<TimedLatch>(kTasks);
  TimedLatch go(1);

  std::vector<std::thread> spawners;
  for (std::size_t s = 0; s < kSpawners; ++s) {
    spawners.emplace_back([&, s] {
      EXPECT_TRUE(go.wait_for());
      for (std::size_t i = s * kTasksEach; i < (s + 1) * kTasksEach; ++i) {
        JoinHandle handle = runtime->spawn([runs, i] { ++(*runs)[i]; });
        std::move(handle).then([completions, all_waiters, i](TaskEnd end) {
          if (end.kind == TaskEnd::Kind::Completed) ++(*completions)[i];
          all_waiters->count_down();
        });
      }
    });
  }
  go.count_down();
  for (std::thread& spawner : spawners) spawner.join();

  ASSERT_TRUE(all_waiters->wait_for());
  std::size_t not_run_once = 0;
  std::size_t not_completed_once = 0;
  for (std::size_t i = 0; i < kTasks; ++i) {
    if ((*runs)[i].load() != 1) ++not_run_once;
    if ((*completions)[i].load() != 1) ++not_completed_once;
  }
  EXPECT_EQ(not_run_once, 0u);
  EXPECT_EQ(not_completed_once, 0u);
}

// Faults of every kind on the only worker: the same worker goes on to run the next task.
TEST(BackgroundRuntimeTest, FaultingTasksLeaveTheirWorkerServing) {
  const test::OwnedRuntime runtime = test::start_runtime(1);
  ASSERT_EQ(runtime->worker_count(), 1u);
  auto threads = std::make_shared<std::vector<std::thread::id>>();
  std::vector<std::shared_ptr<EndRecorder>> faults;
  const auto spawn_faulting = [&](void (*fault)()) {
    auto recorder = std::make_shared<EndRecorder>();
    faults.push_back(recorder);
    runtime
        ->spawn([threads, fault] {
          threads->push_back(std::this_thread::get_id());
          fault();
        })
        .then(EndRecorder::waiter(recorder));
  };
  spawn_faulting([] { throw "boom"; });
  spawn_faulting([] { throw std::runtime_error("bad"); });
  spawn_faulting([] { throw 7; });
  auto after = std::make_shared<EndRecorder>();
  runtime->spawn([threads] { threads->push_back(std::this_thread::get_id()); })
      .then(EndRecorder::waiter(after));

  ASSERT_TRUE(after->wait_for_end());
  EXPECT_EQ(after->end()->kind, TaskEnd::Kind::Completed);
  for (const auto& fault : faults) {
    ASSERT_TRUE(fault->wait_for_end());
    EXPECT_EQ(fault->end()->kind, TaskEnd::Kind::Faulted);
  }
  ASSERT_TRUE(test::drain(*runtime));
  ASSERT_EQ(threads->size(), 4u);
  for (const std::thread::id id : *threads) EXPECT_EQ(id, threads->front());
}

}  // namespace
}  // namespace dirtally::pool
