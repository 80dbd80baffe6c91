#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "common/unique_function.h"
#include "scan/entry_stream.h"
#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"
#include "scan/tally_tree.h"

namespace dirtally::scan {

// A scan that follows links (du -L), made from a streamed walk (EntryStream) and the tree its
// records build (RecordTree). Following links, one directory may be reached by several ways (two
// links, a link and its real place) and du credits it where its depth-first walk in listing order
// meets it first. Which way that is can only be told in that order: a way found late by one
// worker may come first, and the places below a directory move with it, so crediting after a
// parallel walk would have to keep every directory's counts. The stream takes every such decision
// in walk order while any number of workers list ahead of it, within its bounded window; so the
// tree is the same on every run, at every thread count, and is du's.
//
// Made and started on any thread; the stream's tasks run on the pool, feed the tree one batch at
// a time and, once, call the completion on a pool thread (on the cancelling thread after a
// cancellation that finds no task). `cancel` and `progress` may be called from any thread. Owned
// by its FolderScan; the tree and the completion are the stream's handlers' alone.
class LinkFollowingScan {
 public:
  using Spawner = std::function<bool(UniqueFunction<void()>)>;
  using Completion = UniqueFunction<void(ScanOutcome)>;
  using AbandonCheck = std::function<bool()>;

  LinkFollowingScan(const ScanSettings& settings, Spawner spawner, Completion completion,
                    AbandonCheck abandoned);
  LinkFollowingScan(const LinkFollowingScan&) = delete;
  LinkFollowingScan& operator=(const LinkFollowingScan&) = delete;

  // Spawns the first task; false if the pool refused it (the completion then never runs).
  bool start();
  void cancel() noexcept;
  [[nodiscard]] ScanTotals progress() const noexcept { return progress_->load(); }

 private:
  std::shared_ptr<AtomicTotals> progress_;
  std::shared_ptr<EntryStream> stream_;
};

}  // namespace dirtally::scan
