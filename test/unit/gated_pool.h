#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "common/unique_function.h"
#include "owned_runtime.h"

namespace dirtally::test {

// A test's own runtime, and the way its scans and streams spawn on it. A walk's last slice may
// still queue a task after the walk has ended, and the runtime goes when the test ends: spawns go
// through a gate that the pool closes first, as the process-wide holder does at exit, so a late
// spawn finds no runtime instead of a freed one.
class GatedPool {
 public:
  explicit GatedPool(std::size_t worker_count) : runtime_(start_runtime(worker_count)) {}
  ~GatedPool() {
    const std::lock_guard<std::mutex> guard(gate_->mutex);
    gate_->runtime = nullptr;
  }
  GatedPool(const GatedPool&) = delete;
  GatedPool& operator=(const GatedPool&) = delete;

  pool::BackgroundRuntime* operator->() const noexcept { return runtime_.get(); }

  // A spawner for scan::FolderScan and scan::EntryStream alike.
  [[nodiscard]] std::function<bool(UniqueFunction<void()>)> spawner() const {
    return [gate = gate_](UniqueFunction<void()> task) {
      const std::lock_guard<std::mutex> guard(gate->mutex);
      if (gate->runtime == nullptr) return false;
      gate->runtime->spawn(std::move(task));
      return true;
    };
  }

 private:
  struct Gate {
    explicit Gate(pool::BackgroundRuntime* open_on) : runtime(open_on) {}
    std::mutex mutex;
    pool::BackgroundRuntime* runtime;
  };
  OwnedRuntime runtime_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>(runtime_.get());
};

}  // namespace dirtally::test
