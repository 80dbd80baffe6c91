#include "pool/join_handle.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "end_recorder.h"
#include "eventually.h"
#include "owned_runtime.h"
#include "pool/background_runtime.h"
#include "pool/task_queue.h"
#include "thread_sleep_state.h"
#include "timed_latch.h"

namespace dirtally::pool {
namespace {

using test::asleep_on_futex;
using test::EndRecorder;
using test::TimedLatch;
using test::voluntary_switches;

// How a task body ends, and what its join handle must then yield.
struct EndCase {
  std::string_view name;
  void (*body)();
  TaskEnd::Kind kind;
  const char* constant_text;  // null when the end carries none
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const EndCase kEndCases[] = {
    {"Completed", [] {}, TaskEnd::Kind::Completed, nullptr},
    {"ConstantText", [] { throw "boom"; }, TaskEnd::Kind::Faulted, "boom"},
    {"RuntimeError", [] { throw std::runtime_error("disk on fire"); }, TaskEnd::Kind::Faulted,
     nullptr},
    {"OwnedText", [] { throw std::string("boom"); }, TaskEnd::Kind::Faulted, nullptr},
    {"Integer", [] { throw 42; }, TaskEnd::Kind::Faulted, nullptr},
};

// When the waiter is registered: while the task still runs, or once it has ended.
enum class Registration { WhileRunning, AfterEnd };

void PrintTo(Registration registration, std::ostream* out) {
  *out << (registration == Registration::WhileRunning ? "WhileRunning" : "AfterEnd");
}

class JoinHandleEndTest : public testing::TestWithParam<std::tuple<EndCase, Registration>> {};

// The waiter runs as a task of its own, on a worker, once the task's own state is released.
TEST_P(JoinHandleEndTest, WaiterLearnsHowTheTaskEndedOnceOnAWorker) {
  const auto& [end_case, registration] = GetParam();
  const test::OwnedRuntime runtime = test::start_runtime(1);
  auto release = std::make_shared<TimedLatch>(1);
  auto worker = std::make_shared<std::atomic<std::thread::id>>();
  auto body_state = std::make_shared<int>(0);
  const std::weak_ptr<int> body_released = body_state;
  void (*const body)() = end_case.body;
  const bool hold = registration == Registration::WhileRunning;
  JoinHandle handle = runtime->spawn([release, worker, body, hold, body_state] {
    worker->store(std::this_thread::get_id());
    if (hold) {
      EXPECT_TRUE(release->wait_for());
    }
    body();
  });
  if (registration == Registration::AfterEnd) {
    // The only worker runs tasks in turn and ends each before it takes the next.
    ASSERT_TRUE(test::drain(*runtime));
  }
  body_state.reset();
  auto recorder = std::make_shared<EndRecorder>();
  auto body_gone_first = std::make_shared<std::atomic<bool>>(false);
  std::move(handle).then([waiter = EndRecorder::waiter(recorder), body_released,
                          body_gone_first](TaskEnd end) mutable {
    body_gone_first->store(body_released.expired());
    waiter(std::move(end));
  });
  release->count_down();

  ASSERT_TRUE(recorder->wait_for_end());
  EXPECT_TRUE(body_gone_first->load()) << "the waiter ran while the task's state was still held";
  ASSERT_TRUE(test::drain(*runtime));
  EXPECT_EQ(recorder->calls(), 1);
  EXPECT_EQ(recorder->thread(), worker->load()) << "the waiter did not run as a task of the pool";
  const TaskEnd end = *recorder->end();
  EXPECT_EQ(end.kind, end_case.kind);
  if (end_case.constant_text == nullptr) {
    EXPECT_EQ(end.constant_text, nullptr);
  } else {
    ASSERT_NE(end.constant_text, nullptr);
    EXPECT_STREQ(end.constant_text, end_case.constant_text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, JoinHandleEndTest,
    testing::Combine(testing::ValuesIn(kEndCases),
                     testing::Values(Registration::WhileRunning, Registration::AfterEnd)),
    [](const testing::TestParamInfo<std::tuple<EndCase, Registration>>& case_info) {
      return std::string(std::get<0>(case_info.param).name) +
             testing::PrintToString(std::get<1>(case_info.param));
    });

// A task waiting in the queue when the runtime shuts down never runs, and neither does its waiter,
// which is a task of the closed pool too; both are released by the shutdown itself.
TEST(JoinHandleCancelTest, QueuedTasksAndTheirWaitersAreReleasedUnrunAtShutDown) {
  const test::OwnedRuntime runtime = test::start_runtime(1);
  auto started = std::make_shared<TimedLatch>(1);
  auto release = std::make_shared<TimedLatch>(1);
  auto blocker_finished = std::make_shared<std::atomic<bool>>(false);
  JoinHandle blocker = runtime->spawn([started, release, blocker_finished] {
    started->count_down();
    EXPECT_TRUE(release->wait_for());
    blocker_finished->store(true);
  });
  ASSERT_TRUE(started->wait_for());
  auto waiters_run = std::make_shared<std::atomic<int>>(0);
  // A waiter that counts its runs and holds `state` for as long as it exists.
  const auto counting_waiter = [waiters_run](std::shared_ptr<int> state) {
    return [waiters_run, state = std::move(state)](TaskEnd) { ++*waiters_run; };
  };
  auto blocker_waiter_state = std::make_shared<int>(0);
  const std::weak_ptr<int> blocker_waiter_released = blocker_waiter_state;
  std::move(blocker).then(counting_waiter(std::move(blocker_waiter_state)));

  constexpr int kQueued = 3;
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<int> bodies[kQueued];
  std::weak_ptr<int> waiters[kQueued];
  for (int i = 0; i < kQueued; ++i) {
    auto body_state = std::make_shared<int>(i);
    bodies[i] = body_state;
    JoinHandle queued = runtime->spawn([body_state, ran] { ++*ran; });
    body_state.reset();
    auto waiter_state = std::make_shared<int>(i);
    waiters[i] = waiter_state;
    std::move(queued).then(counting_waiter(std::move(waiter_state)));
  }

  runtime->shut_down();

  for (int i = 0; i < kQueued; ++i) {
    EXPECT_TRUE(bodies[i].expired()) << "queued task " << i << " still held";
    EXPECT_TRUE(waiters[i].expired()) << "waiter " << i << " still held";
  }
  release->count_down();
  EXPECT_TRUE(test::eventually([&] { return blocker_finished->load(); }))
      << "the running task was not let finish";
  EXPECT_TRUE(test::eventually([&] { return blocker_waiter_released.expired(); }))
      << "the waiter of the task that was running is still held";
  EXPECT_EQ(ran->load(), 0);
  EXPECT_EQ(waiters_run->load(), 0);
}

// The worker that ends a task goes back to the queue at once, so it takes the waiter's task
// itself: a sleeping worker is not woken for it (a wake-up is most of what a small call costs).
TEST(JoinHandleWakeTest, WaiterOfAnEndingTaskRunsOnItsWorkerAndWakesNoOther) {
  const test::OwnedRuntime runtime = test::start_runtime(2);
  // Both workers' thread ids, from two tasks that wait for each other.
  auto both_started = std::make_shared<TimedLatch>(2);
  auto tids = std::make_shared<std::array<std::atomic<pid_t>, 2>>();
  for (int i = 0; i < 2; ++i) {
    runtime->spawn([both_started, tids, i] {
      (*tids)[i].store(gettid());
      both_started->count_down();
      EXPECT_TRUE(both_started->wait_for());
    });
  }
  ASSERT_TRUE(both_started->wait_for());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto release = std::make_shared<TimedLatch>(1);
    auto task_tid = std::make_shared<std::atomic<pid_t>>(0);
    auto task_thread = std::make_shared<std::atomic<std::thread::id>>();
    JoinHandle handle = runtime->spawn([release, task_tid, task_thread] {
      task_thread->store(std::this_thread::get_id());
      task_tid->store(gettid());
      EXPECT_TRUE(release->wait_for());
    });
    ASSERT_TRUE(test::eventually([&] { return task_tid->load() != 0; }));
    const pid_t other =
        task_tid->load() == (*tids)[0].load() ? (*tids)[1].load() : (*tids)[0].load();
    auto recorder = std::make_shared<EndRecorder>();
    std::move(handle).then(EndRecorder::waiter(recorder));
    ASSERT_TRUE(test::eventually([&] { return asleep_on_futex(other); }))
        << "the other worker never went to sleep on the empty queue";
    const long switches_before = voluntary_switches(other);
    ASSERT_GE(switches_before, 0);
    release->count_down();
    ASSERT_TRUE(recorder->wait_for_end());
    // A wake-up of the other worker, had there been one, came before the waiter ran: the other is
    // asleep again only once it has slept once more.
    ASSERT_TRUE(test::eventually([&] { return asleep_on_futex(other); }))
        << "the other worker did not go back to sleep";
    EXPECT_EQ(recorder->end()->kind, TaskEnd::Kind::Completed);
    EXPECT_EQ(recorder->thread(), task_thread->load()) << "another worker ran the waiter";
    EXPECT_EQ(voluntary_switches(other), switches_before) << "the other worker was woken";
  }
}

// A queue with a worker of the test's own, closed and joined when the test ends.
class ServedQueue {
 public:
  ServedQueue() : worker_([this] { queue_.run_worker(); }) {}
  ServedQueue(const ServedQueue&) = delete;
  ServedQueue& operator=(const ServedQueue&) = delete;
  ~ServedQueue() {
    queue_.close();
    worker_.join();
  }
  TaskQueue& queue() { return queue_; }

 private:
  TaskQueue queue_;
  std::thread worker_;
};

// The cancelled end itself, as a waiter learns it when it is served by a queue that is still open:
// a task cancelled while queued, and one pushed after its queue closed.
TEST(JoinHandleCancelTest, CancelledEndCarriesNoTextAndNoPayload) {
  ServedQueue wake;
  TaskQueue& wake_queue = wake.queue();
  for (const bool push_after_close : {false, true}) {
    SCOPED_TRACE(push_after_close ? "pushed after close" : "queued at close");
    TaskQueue work_queue;  // no worker: nothing on it ever runs
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto state = std::make_shared<JoinState>(wake_queue);
    auto recorder = std::make_shared<EndRecorder>();
    JoinHandle(state).then(EndRecorder::waiter(recorder));
    if (push_after_close) work_queue.close();
    work_queue.push(QueuedTask{[ran] { ran->store(true); }, state});
    if (!push_after_close) work_queue.close();

    ASSERT_TRUE(recorder->wait_for_end());
    const TaskEnd end = *recorder->end();
    EXPECT_EQ(end.kind, TaskEnd::Kind::Cancelled);
    EXPECT_EQ(end.constant_text, nullptr);
    EXPECT_EQ(recorder->calls(), 1);
    EXPECT_FALSE(ran->load());
  }
}

}  // namespace
}  // namespace dirtally::pool
