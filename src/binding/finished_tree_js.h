#pragma once

#include <node_api.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "binding/addon_error.h"
#include "common/result.h"
#include "scan/finished_tree.h"
#include "scan/scan_outcome.h"

namespace dirtally::binding {

// A scan's finished tree as its handle holds it, until closeScanTree releases it (reads then fail
// with an error) or the handle is collected. The worker that completes the scan builds it, before
// its settlement hands it to the JavaScript thread; only the JavaScript thread touches it after.
// `live` counts the trees held in the process (countScanTrees reads it), so a test sees them go.
class TreeHolder {
 public:
  explicit TreeHolder(std::shared_ptr<scan::FinishedTree> kept) noexcept : tree_(std::move(kept)) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  TreeHolder(const TreeHolder&) = delete;
  TreeHolder& operator=(const TreeHolder&) = delete;
  ~TreeHolder() { release(); }

  [[nodiscard]] scan::FinishedTree* tree() const noexcept { return tree_.get(); }
  void release() noexcept {
    if (!tree_) return;
    tree_.reset();
    live.fetch_sub(1, std::memory_order_relaxed);
  }

  static inline std::atomic<std::int64_t> live{0};

 private:
  std::shared_ptr<scan::FinishedTree> tree_;
};

// On the scan's last worker: the report's finished tree (or its nodes made one) in `holder`;
// memory running out makes the outcome ScanFailure's ENOMEM instead.
void keep_finished_tree(scan::ScanOutcome& outcome, std::shared_ptr<TreeHolder>& holder) noexcept;

// The handle of a finished tree: an external holding `holder`. JavaScript thread only.
Result<napi_value, AddonError> finished_tree_handle(napi_env env,
                                                    std::shared_ptr<TreeHolder> holder);

}  // namespace dirtally::binding
