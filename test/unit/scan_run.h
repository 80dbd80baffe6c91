#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gated_pool.h"
#include "scan/folder_scan.h"
#include "timed_latch.h"

namespace dirtally::test {

using scan::FolderScan;
using scan::ScanOutcome;
using scan::ScanSettings;
using scan::TaskSpawner;

// A scan on a test's own runtime, waited for with a timeout.
struct ScanRun {
  std::shared_ptr<FolderScan> scan;
  std::shared_ptr<TimedLatch> done = std::make_shared<TimedLatch>(1);
  std::shared_ptr<std::optional<ScanOutcome>> outcome =
      std::make_shared<std::optional<ScanOutcome>>();
};

inline ScanRun start_scan(const GatedPool& pool, ScanSettings settings) {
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
