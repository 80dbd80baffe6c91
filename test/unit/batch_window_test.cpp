#include "binding/batch_window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <thread>
#include <vector>

#include "common/mutex.h"

namespace dirtally::binding {
namespace {

TEST(BatchWindowTest, ParksTheProducerWhenFullAndHandsItBackWhenABatchIsConsumed) {
  BatchWindow window(2);
  int resumed = 0;
  EXPECT_TRUE(window.acquire([&] { ++resumed; }));
  EXPECT_TRUE(window.acquire([&] { ++resumed; }));
  EXPECT_FALSE(window.acquire([&] { ++resumed; }));
  UniqueFunction<void()> resume = window.release();
  ASSERT_TRUE(resume);
  resume();
  EXPECT_EQ(resumed, 1);
  EXPECT_FALSE(window.release()) << "nothing was parked a second time";
  EXPECT_TRUE(window.acquire([] {}));
}

TEST(BatchWindowTest, AStoppedConsumerWakesAParkedProducerAndRefusesEveryLaterBatch) {
  BatchWindow window(1);
  bool resumed = false;
  EXPECT_TRUE(window.acquire([] {}));
  EXPECT_FALSE(window.acquire([&] { resumed = true; }));
  UniqueFunction<void()> resume = window.stop();
  ASSERT_TRUE(resume);
  resume();
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(window.stopped());
  UniqueFunction<void()> unused = [] {};
  EXPECT_FALSE(window.acquire(std::move(unused)));
  EXPECT_FALSE(window.release());
}

TEST(BatchWindowTest, AWindowOfZeroStillLetsOneBatchThrough) {
  BatchWindow window(0);
  EXPECT_TRUE(window.acquire([] {}));
  EXPECT_FALSE(window.acquire([] {}));
}

// A fake streaming call: a producer thread hands numbered batches to a queue standing for the
// JavaScript thread; the consumer takes them one by one and acknowledges each. A parked producer
// resumes on the consumer's thread, as a real one is resumed by `acknowledge`. Every batch arrives,
// in order, and never more than the window's size wait unconsumed.
class FakeStream {
 public:
  FakeStream(std::size_t window_size, int batches) : window_(window_size), batches_(batches) {}

  // Hands batches over until the window is full or all are out; a parked resumption goes on.
  void produce() EXCLUDES(mutex_) {
    for (;;) {
      {
        const MutexLock guard(mutex_);
        if (next_ == batches_) return;
      }
      if (!window_.acquire([this] { produce(); })) return;
      const MutexLock guard(mutex_);
      queue_.push_back(next_++);
      most_waiting_ = std::max(most_waiting_, queue_.size());
      ready_.notify_one();
    }
  }

  std::vector<int> consume(std::size_t stop_after) EXCLUDES(mutex_) {
    std::vector<int> seen;
    while (seen.size() < stop_after) {
      {
        const MutexLock guard(mutex_);
        while (queue_.empty()) ready_.wait(mutex_);
        seen.push_back(queue_.front());
        queue_.pop_front();
      }
      UniqueFunction<void()> resume =
          seen.size() == stop_after ? window_.stop() : window_.release();
      if (resume) resume();
    }
    return seen;
  }

  std::size_t most_waiting() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    return most_waiting_;
  }

 private:
  BatchWindow window_;
  const int batches_;
  Mutex mutex_;
  ConditionVariable ready_;
  std::deque<int> queue_ GUARDED_BY(mutex_);
  int next_ GUARDED_BY(mutex_) = 0;
  std::size_t most_waiting_ GUARDED_BY(mutex_) = 0;
};

TEST(BatchWindowTest, AFakeStreamDeliversEveryBatchInOrderWithinTheWindow) {
  struct Case {
    std::size_t window;
    int batches;
    std::size_t consumed;
  };
  for (const Case c : {Case{1, 500, 500}, Case{4, 500, 500}, Case{4, 500, 37}}) {
    FakeStream stream(c.window, c.batches);
    std::thread producer([&] { stream.produce(); });
    const std::vector<int> seen = stream.consume(c.consumed);
    producer.join();
    ASSERT_EQ(seen.size(), c.consumed);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i));
    EXPECT_LE(stream.most_waiting(), c.window);
  }
}

}  // namespace
}  // namespace dirtally::binding
