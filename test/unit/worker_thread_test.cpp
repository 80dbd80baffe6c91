#include "pool/worker_thread.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "owned_runtime.h"
#include "timed_latch.h"

namespace dirtally::pool {
namespace {

using test::TimedLatch;

// What a worker thread sees of itself.
struct WorkerView {
  pid_t thread_id = 0;
  std::string name;  // as /proc shows it
  std::size_t stack_size = 0;
  std::vector<int> unblocked_signals;
  bool met_the_others = false;
};

constexpr int kSignalsThatMustBeBlocked[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                             SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGWINCH};

WorkerView look_at_this_thread() {
  WorkerView view;
  view.thread_id = gettid();
  std::ifstream comm("/proc/self/task/" + std::to_string(view.thread_id) + "/comm");
  std::getline(comm, view.name);
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &view.stack_size);
    pthread_attr_destroy(&attributes);
  }
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  for (const int signal_number : kSignalsThatMustBeBlocked) {
    if (sigismember(&blocked, signal_number) != 1) view.unblocked_signals.push_back(signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    if (sigismember(&blocked, signal_number) != 1) view.unblocked_signals.push_back(signal_number);
  }
  return view;
}

// Each of `count` workers holds one task until all of them hold one, so every view comes from a
// different worker, and all of them run at the same time. Empty if they never all got there.
std::vector<WorkerView> views_of_every_worker(std::size_t count) {
  const test::OwnedRuntime runtime = test::start_runtime(count);
  auto all_there = std::make_shared<TimedLatch>(count);
  auto done = std::make_shared<TimedLatch>(count);
  auto views = std::make_shared<std::vector<WorkerView>>();
  auto views_lock = std::make_shared<std::mutex>();
  for (std::size_t i = 0; i < count; ++i) {
    runtime->spawn([all_there, done, views, views_lock] {
      WorkerView view = look_at_this_thread();
      all_there->count_down();
      view.met_the_others = all_there->wait_for();
      {
        const std::lock_guard<std::mutex> guard(*views_lock);
        views->push_back(std::move(view));
      }
      done->count_down();
    });
  }
  if (!done->wait_for()) return {};
  const std::lock_guard<std::mutex> guard(*views_lock);
  return *views;
}

constexpr std::size_t kWorkers = 3;

const std::size_t kExpectedStack = std::max<std::size_t>(kWorkerStackSize, PTHREAD_STACK_MIN);

TEST(WorkerThreadTest, EveryWorkerIsNamedAndBlocksSignals) {
  const std::vector<WorkerView> views = views_of_every_worker(kWorkers);

  ASSERT_EQ(views.size(), kWorkers) << "the workers did not all start";
  const std::string expected_name(kWorkerThreadName.substr(0, 15));
  std::set<pid_t> threads;
  for (const WorkerView& view : views) {
    SCOPED_TRACE("thread " + std::to_string(view.thread_id));
    threads.insert(view.thread_id);
    EXPECT_TRUE(view.met_the_others) << "the workers did not run side by side";
    EXPECT_EQ(view.name, expected_name);
    // A thread may reuse a larger stack that the C library kept from an ended thread.
    EXPECT_GE(view.stack_size, kExpectedStack);
    EXPECT_TRUE(view.unblocked_signals.empty()) << "first unblocked: " << view.unblocked_signals[0];
  }
  EXPECT_EQ(threads.size(), kWorkers);
  EXPECT_EQ(threads.count(gettid()), 0u);
  EXPECT_EQ(expected_name, "dirtally-walk-w");
}

// In a freshly started process no ended thread has left a stack for reuse, so each worker's stack
// is exactly the size asked for.
TEST(WorkerThreadTest, EveryWorkerGetsTheWorkerStackSize) {
  EXPECT_EQ(kWorkerStackSize, 2u * 1024 * 1024);
  const std::string former_style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style,
                 "threadsafe");  // re-runs this binary, not a fork of this process
  EXPECT_EXIT(
      {
        const std::vector<WorkerView> views = views_of_every_worker(kWorkers);
        if (views.size() != kWorkers) _exit(2);
        for (const WorkerView& view : views) {
          if (view.stack_size != kExpectedStack) _exit(1);
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "")
      << "exit code 1: a stack of another size; 2: the workers did not all start";
  GTEST_FLAG_SET(death_test_style, former_style);
}

TEST(WorkerThreadTest, StartingWorkersLeavesTheCallersSignalMaskAlone) {
  sigset_t original;
  sigset_t chosen;
  sigemptyset(&chosen);
  sigaddset(&chosen, SIGUSR2);
  pthread_sigmask(SIG_SETMASK, &chosen, &original);
  { const test::OwnedRuntime runtime = test::start_runtime(2); }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &original, &after);
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    EXPECT_EQ(sigismember(&after, signal_number), signal_number == SIGUSR2 ? 1 : 0)
        << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace dirtally::pool
