#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "owned_runtime.h"
#include "scan/folder_scan.h"
#include "timed_latch.h"

namespace dirtally::test {

using scan::FolderScan;
using scan::ScanOutcome;
using scan::ScanSettings;
using scan::TaskSpawner;

// A test's own runtime, and the way its scans spawn on it. A scan's last slice may still queue a
// task after the scan has completed, and the runtime goes when the test ends: spawns go through a
// gate that the pool closes first, as the process-wide holder does at exit, so a late spawn finds
// no runtime instead of a freed one.
class TestPool {
 public:
  explicit TestPool(std::size_t worker_count) : runtime_(start_runtime(worker_count)) {}
  ~TestPool() {
    const std::lock_guard<std::mutex> guard(gate_->mutex);
    gate_->runtime = nullptr;
  }
  TestPool(const TestPool&) = delete;
  TestPool& operator=(const TestPool&) = delete;

  pool::BackgroundRuntime* operator->() const noexcept { return runtime_.get(); }

  [[nodiscard]] TaskSpawner spawner() const {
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

// A scan on a test's own runtime, waited for with a timeout.
struct ScanRun {
  std::shared_ptr<FolderScan> scan;
  std::shared_ptr<TimedLatch> done = std::make_shared<TimedLatch>(1);
  std::shared_ptr<std::optional<ScanOutcome>> outcome =
      std::make_shared<std::optional<ScanOutcome>>();
};

inline ScanRun start_scan(const TestPool& pool, ScanSettings settings) {
  ScanRun run;
  run.scan = FolderScan::create(std::move(settings), pool.spawner(),
                                [done = run.done, outcome = run.outcome](ScanOutcome result) {
                                  *outcome = std::move(result);
                                  done->count_down();
                                });
  EXPECT_TRUE(run.scan->start());
  return run;
}

inline ScanSettings settings_for(const std::string& root, std::size_t threads) {
  ScanSettings settings;
  settings.root = root;
  settings.threads = threads;
  return settings;
}

// The report of a scan that must succeed, waited for.
inline const scan::ScanReport& report_of(const ScanRun& run) {
  static const scan::ScanReport kNone;
  if (!run.done->wait_for()) {
    ADD_FAILURE() << "the scan did not end";
    return kNone;
  }
  const auto* report = std::get_if<scan::ScanReport>(&**run.outcome);
  if (report == nullptr) {
    ADD_FAILURE() << "the scan did not give a report";
    return kNone;
  }
  return *report;
}

}  // namespace dirtally::test
