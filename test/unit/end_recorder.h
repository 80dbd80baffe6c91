#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "pool/join_handle.h"
#include "timed_latch.h"

namespace dirtally::test {

// What a join handle's waiter was woken with, how often, and on which thread.
class EndRecorder {
 public:
  // A waiter that records into this recorder; it keeps the recorder alive.
  static pool::EndWaiter waiter(const std::shared_ptr<EndRecorder>& recorder) {
    return [recorder](pool::TaskEnd end) { recorder->record(std::move(end)); };
  }

  [[nodiscard]] bool wait_for_end() { return arrived_.wait_for(); }

  [[nodiscard]] std::optional<pool::TaskEnd> end() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return end_;
  }
  [[nodiscard]] int calls() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  [[nodiscard]] std::thread::id thread() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return thread_;
  }

 private:
  void record(pool::TaskEnd end) {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      end_ = std::move(end);
      ++calls_;
      thread_ = std::this_thread::get_id();
    }
    arrived_.count_down();
  }

  TimedLatch arrived_{1};
  std::mutex mutex_;
  std::optional<pool::TaskEnd> end_;
  int calls_ = 0;
  std::thread::id thread_;
};

}  // namespace dirtally::test
