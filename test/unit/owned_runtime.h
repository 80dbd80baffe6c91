#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "pool/background_runtime.h"
#include "timed_latch.h"

namespace dirtally::test {

// A runtime owned by one test: shut down and released when the test ends. Its workers end on their
// own once they see the closed queue; nothing waits for them.
struct RuntimeShutDown {
  void operator()(pool::BackgroundRuntime* runtime) const noexcept {
    runtime->shut_down();
    delete runtime;
  }
};
using OwnedRuntime = std::unique_ptr<pool::BackgroundRuntime, RuntimeShutDown>;

inline OwnedRuntime start_runtime(std::size_t worker_count) {
  auto created = pool::BackgroundRuntime::create(worker_count);
  if (!created.ok()) throw std::runtime_error(created.error());
  return OwnedRuntime(created.value());
}

// Returns once a task spawned now has run. On a runtime with one worker, every task queued before
// (and every waiter those tasks woke on their way out) has then ended.
[[nodiscard]] inline bool drain(pool::BackgroundRuntime& runtime) {
  auto done = std::make_shared<TimedLatch>(1);
  runtime.spawn([done] { done->count_down(); });
  return done->wait_for();
}

}  // namespace dirtally::test
