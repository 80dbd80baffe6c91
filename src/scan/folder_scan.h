#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_total.h"
#include "common/mutex.h"
#include "common/unique_function.h"
#include "scan/ancestor_line.h"
#include "scan/atomic_byte_total.h"
#include "scan/dev_ino_set.h"
#include "scan/hard_link_credits.h"
#include "scan/link_following_scan.h"
#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"
#include "scan/shared_work.h"
#include "scan/sibling_group.h"
#include "scan/tally_tree.h"
#include "scan/task_stacks.h"

namespace dirtally::scan {

// A snapshot of a running scan's counters; each one exact on its own, not all at one instant.
using ScanProgress = ScanTotals;

// Puts a task on a pool; false when the pool takes no more tasks (the process is exiting).
using TaskSpawner = std::function<bool(UniqueFunction<void()>)>;

// One measurement of a tree by up to `threads` pool tasks at once. Made and started on any thread;
// its tasks then run on the pool, and the last one to finish calls the completion, exactly once,
// on a pool thread. `cancel` and `progress` may be called from any thread at any time. Owned
// jointly (shared_ptr) by its queued tasks and its callers; it holds no Node-API object.
class FolderScan : public std::enable_shared_from_this<FolderScan> {
 public:
  using Completion = UniqueFunction<void(ScanOutcome)>;
  // Checked by each task at the start of its slice; true ends the scan as cancelled (the
  // JavaScript environment that waits for it has gone).
  using AbandonCheck = std::function<bool()>;

  // Slices: a task hands its pool thread back after this long, or this many directories.
  static constexpr std::int64_t kSliceNanoseconds = 2'000'000;
  static constexpr std::size_t kSliceDirectories = 4096;
  // A task that finds nothing shared looks again for up to this long before it ends: the scan's
  // other tasks share at once when one waits, and a task that ends costs a wake-up to replace.
  static constexpr std::int64_t kIdleWaitNanoseconds = 100'000;
  // A task with nothing takes at most this many ranges from another task's stack at once.
  static constexpr std::size_t kRangesTakenAtOnce = 8;
  // A pending directory whose path below its anchor grows past this opens relative to a handle
  // on a deeper directory (an anchor), while the scan holds fewer than kAnchorsPerTask per task.
  static constexpr std::size_t kAnchorPathLength = 1024;
  static constexpr std::size_t kAnchorsPerTask = 2;
  // A directory with more entries than kExaminedBeforeSharing has the rest of its names examined
  // by other tasks too, in batches of kBatchNames (when a slot for its handle is free and no node
  // is made for its subdirectories, whose children lists only its listing task may write).
  static constexpr std::size_t kExaminedBeforeSharing = 1024;
  static constexpr std::size_t kBatchNames = 1024;
  // On a disk that keeps the tasks waiting, while the scan could use another task and nothing is
  // shared, names are shared past this many entries, in batches of kStarvedBatchNames.
  static constexpr std::size_t kExaminedWhileStarved = 32;
  static constexpr std::size_t kStarvedBatchNames = 32;
  // A scan of every worker whose slice read kBlockedReadSectors from a block device (512 bytes
  // each: four 4 KiB reads; it waited on the disk) lets kTasksPerWaitingWorker tasks per thread
  // run, on helper threads beside the pool's workers: a cold disk then has many reads in flight.
  // Voluntary sleeps are no sign: a warm scan makes dozens a slice on its locks.
  static constexpr long kBlockedReadSectors = 32;
  // A slice shorter than this waited on no disk read worth counting; its reads are not probed (a
  // small scan's one slice is then a system call cheaper).
  static constexpr std::int64_t kProbedSliceNanoseconds = 50'000;
  static constexpr std::size_t kTasksPerWaitingWorker = 4;

  static std::shared_ptr<FolderScan> create(ScanSettings settings, TaskSpawner spawner,
                                            Completion completion, AbandonCheck abandoned = {});
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // Spawns the first task; false if the pool refused it (the completion then never runs).
  bool start();
  void cancel() noexcept {
    if (followed_) followed_->cancel();
    cancelled_.store(true, std::memory_order_relaxed);
    stop_.store(true, std::memory_order_relaxed);
  }
  [[nodiscard]] ScanProgress progress() const noexcept;

  class SliceWorker;

 private:
  FolderScan(ScanSettings settings, TaskSpawner spawner, Completion completion,
             AbandonCheck abandoned);

  void run_slice() noexcept;
  bool spawn_task();
  void spawn_tasks(std::size_t count);
  // Prepares the root on the first slice; false when the scan is already over.
  bool measure_root();
  // Whether the root, a file of one name, lies in a directory an earlier scan with the seen set
  // walked.
  [[nodiscard]] bool met_in_walked_directory(const struct stat& status) const;
  // Subtracts finished directories; the call that reaches zero completes the scan.
  void finish_directories(std::size_t count);
  ScanOutcome make_outcome();
  // Credits each file of several names to the name met first; the last task, alone, calls it.
  void settle_hard_links();
  void complete() noexcept;
  // Closes the root's handle and hands over the tallies, for the caller to free.
  [[nodiscard]] std::unique_ptr<TallyNode> release_tallies() noexcept;
  // `line` and `ordinal` place the failure as a depth-first walk in listing order meets it: at
  // the entry `ordinal` of the listing of `line`; no line is the root itself.
  void record_failure(ScanFailure failure, std::shared_ptr<const AncestorLine> line = nullptr,
                      std::uint64_t ordinal = 0) noexcept;
  // Whether a listing shares its names in small batches now: the disk makes the tasks wait and
  // the scan could use another task.
  [[nodiscard]] bool names_wanted() const noexcept {
    return blocking_noted_.load(std::memory_order_relaxed) && work_.starved_hint();
  }
  // A slice waited on the disk: the first call raises the task limit; every call asks the pool to
  // have the scan's helpers alive.
  void note_blocking() noexcept;
  // A failed allocation: the scan fails with ENOMEM, whatever else it met.
  void note_out_of_memory() noexcept;
  [[nodiscard]] bool stopping() const noexcept { return stop_.load(std::memory_order_relaxed); }
  void fail_scan() noexcept {
    failed_.store(true, std::memory_order_relaxed);
    stop_.store(true, std::memory_order_relaxed);
  }
  // A new anchor on the directory `fd` being listed, or none when the scan holds its most.
  std::shared_ptr<Anchor> make_anchor(const PendingDirectory& directory, int fd);
  [[nodiscard]] std::string full_path(const PendingDirectory& directory) const;
  [[nodiscard]] std::string full_path(const PendingDirectory& directory,
                                      std::string_view name) const;
  // The directory's path as du forms it, the one exclude patterns are matched against.
  void du_path(const PendingDirectory& directory, std::string& into) const;

  const ScanSettings settings_;
  TaskSpawner spawner_;
  Completion completion_;  // called once, by whoever finishes the last directory
  AbandonCheck abandoned_;
  // Files of several names met, when each name counts (the seen set); or, when a file counts
  // once, their credits, settled when the scan completes.
  std::shared_ptr<ConcurrentDevInoSet> links_;
  std::unique_ptr<HardLinkCredits> credits_;
  // Following links, the whole scan: what it credits is decided in walk order.
  std::unique_ptr<LinkFollowingScan> followed_;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};  // cancelled or failed: what long loops look at
  std::atomic<bool> out_of_memory_{false};
  std::atomic<bool> started_root_{false};
  std::atomic<bool> blocking_noted_{false};
  std::atomic<std::size_t> helpers_wanted_{0};  // set once, by the first slice that waited
  std::atomic<std::size_t> anchors_{0};
  // Directories pushed and not yet finished, plus one while the root is being prepared. A task
  // subtracts its finished directories only after adding their counts to the tallies.
  std::atomic<std::size_t> outstanding_{1};

  AtomicTotals progress_;

  int root_fd_ = -1;  // written by the first slice before any other task exists; read by all
  std::uint64_t root_dev_ = 0;
  // The root as du names it in the paths below it (trailing slashes cut), for matching excludes.
  std::string root_base_;
  std::unique_ptr<TallyNode> root_node_;
  bool already_seen_ = false;
  bool excluded_ = false;

  // A reported failure and its place, by which the report lists the failures: in the order du's
  // walk would meet them, however the tasks' timing fell.
  struct PlacedFailure {
    ScanFailure failure;
    std::shared_ptr<const AncestorLine> line;
    std::uint64_t ordinal = 0;
  };
  static std::vector<ScanFailure> failures_in_walk_order(std::vector<PlacedFailure> placed);
  Mutex errors_mutex_;
  std::vector<PlacedFailure> errors_ GUARDED_BY(errors_mutex_);
  std::optional<ScanFailure> first_failure_ GUARDED_BY(errors_mutex_);

  // Declared last: pending items hold anchors, which give their slot back to anchors_.
  // The running tasks' stacks (none with one task: it walks depth first and shares nothing).
  TaskStacks stacks_;
  SharedWork<PendingRange> work_;
};

}  // namespace dirtally::scan
