#pragma once

#include <atomic>
#include <exception>
#include <shared_mutex>

#include "common/thread_annotations.h"

namespace dirtally {

// A readers-writer lock that remembers a writer that failed: when an exception unwinds through a
// write section, the lock is marked poisoned for the rest of the process, because the data it
// guards may be half changed. Readers and writers can ask for the mark and refuse to trust the
// data. Any thread may take it; the mark is an atomic that any thread may read.
class CAPABILITY("mutex") PoisonableRwLock {
 public:
  // Holds the lock for writing for as long as it lives.
  class SCOPED_CAPABILITY WriteGuard {
   public:
    explicit WriteGuard(PoisonableRwLock& lock) ACQUIRE(lock)
        : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions()) {
      lock_.mutex_.lock();
    }
    ~WriteGuard() RELEASE() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) {
        lock_.poisoned_.store(true, std::memory_order_relaxed);
      }
      lock_.mutex_.unlock();
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

    [[nodiscard]] bool poisoned() const noexcept { return lock_.poisoned(); }

   private:
    PoisonableRwLock& lock_;
    int exceptions_at_entry_;
  };

  // Holds the lock for reading for as long as it lives.
  class SCOPED_CAPABILITY ReadGuard {
   public:
    explicit ReadGuard(PoisonableRwLock& lock) ACQUIRE_SHARED(lock) : lock_(lock) {
      lock_.mutex_.lock_shared();
    }
    ~ReadGuard() RELEASE() { lock_.mutex_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

    [[nodiscard]] bool poisoned() const noexcept { return lock_.poisoned(); }

   private:
    PoisonableRwLock& lock_;
  };

  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace dirtally
