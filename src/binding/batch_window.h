#pragma once

#include <cstddef>

#include "common/mutex.h"
#include "common/unique_function.h"

namespace dirtally::binding {

// The backpressure of a streaming call: how many of its batches may be delivered and not yet
// consumed. The producer takes a slot before it hands a batch over; when none is free it parks a
// resumption and stops, and the consumer's acknowledgement that frees a slot hands that resumption
// back to run. A consumer that stops (a `break` out of the iteration) wakes a parked producer,
// which then finds `stopped()`. Shared by the producing pool tasks and the JavaScript thread
// through its lock; the resumption always runs outside it. Free of Node-API, so unit tests reach
// it.
class BatchWindow {
 public:
  explicit BatchWindow(std::size_t most) noexcept : most_(most == 0 ? 1 : most) {}

  // Takes a slot for one more batch: true if one was free. Otherwise false, and `resume` is moved
  // into the window if the consumer has not stopped (left as it is if it has).
  bool acquire(UniqueFunction<void()>&& resume) EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (stopped_) return false;
    if (outstanding_ < most_) {
      ++outstanding_;
      return true;
    }
    parked_ = std::move(resume);
    return false;
  }

  // One delivered batch consumed. Returns the parked resumption, or an empty function.
  UniqueFunction<void()> release() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    if (outstanding_ > 0) --outstanding_;
    return std::move(parked_);
  }

  // The consumer wants no more batches. Returns the parked resumption, or an empty function.
  UniqueFunction<void()> stop() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    stopped_ = true;
    return std::move(parked_);
  }

  bool stopped() EXCLUDES(mutex_) {
    const MutexLock guard(mutex_);
    return stopped_;
  }

 private:
  Mutex mutex_;
  const std::size_t most_;
  std::size_t outstanding_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
  UniqueFunction<void()> parked_ GUARDED_BY(mutex_);
};

}  // namespace dirtally::binding
