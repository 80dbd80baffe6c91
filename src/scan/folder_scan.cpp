#include "scan/folder_scan.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "common/nanoseconds.h"
#include "common/path_join.h"
#include "common/retrying_open.h"
#include "pool/runtime_holder.h"
#include "scan/beneath_open.h"
#include "scan/finished_tree.h"
#include "scan/shared_chunks.h"
#include "walk/directory_listing.h"

// How the work of one scan is shared.
//
// A scan is a set of pending directories and up to `threads` tasks on the process-wide pool. Each
// task keeps a stack of the directories it found and walks it last in, first out, so a task goes
// depth first and its stack stays as short as the tree is deep. Whenever the shared queue runs dry
// while a task holds two or more directories, the task moves the older half of its stack (the
// shallowest ones: the biggest subtrees it knows of) to the shared queue, cut into as many items
// as tasks could take them at once (waiting, or to be spawned up to the scan's limit), and spawns
// tasks for them. A task whose stack is empty takes a batch from the front of the shared queue;
// when that is empty, the older half of the fullest other task's stack (task_stacks.h), so that
// what a preempted or busy task holds does not wait for it; when there is nothing there either,
// it looks again for kIdleWaitNanoseconds (others share at once when a task waits) and then ends
// instead of waiting longer, and tasks are spawned again when work is shared again. So a skewed
// tree (90 % below one child) is split wherever its work is, at any depth, not only at the top;
// and no pool thread ever sleeps on a scan. A lone directory is never taken from its task: a chain
// of single subdirectories is walked by one task, not handed on at each level.
//
// Idle threads are put to work at once, not once a listing ends: while a task waits or could still
// be spawned and nothing is shared, a listing task shares the subdirectories it has found so far
// (from two on) and goes on into a new group of the same parent. On a disk that keeps the tasks
// waiting (below), a directory of more than kExaminedWhileStarved entries has its further names
// shared in batches of kStarvedBatchNames too: each lstat of a cold inode may wait for a read, and
// one task that stats a thousand subdirectories alone keeps one request in flight. Warm, such
// batches cost more than they give (the skewed tree: 1.45x the floor with them, 1.25x without).
// Once every task runs, nothing is checked but three relaxed loads.
//
// A disk that keeps the tasks waiting (a cold cache: every directory listed is a read) wants more
// requests in flight than there are cores. A scan of every worker measures its slices (block reads,
// from getrusage) and, at the first slice that waited, lets
// kTasksPerWaitingWorker times as many tasks run, on helper threads the pool starts beside its
// workers and ends once idle. A warm scan makes no block read, and stays on the workers. A file
// system whose reads are not block reads (over a network) is not recognised this way.
//
// A directory of more than kExaminedBeforeSharing entries is split as well: its listing task goes
// on reading names and shares them in batches of kBatchNames, each with a handle on the directory
// (one of the scan's anchors), so a flat directory of 200,000 files is examined by every worker.
// Not where the directory's subdirectories get nodes of their own (its node's children list has
// one writer, its listing task), unless the scan keeps its tree: each batch then has findings of
// its own (TallyBatch), which the finished tree joins in listing order.
//
// Fairness: a task runs one slice (kSliceNanoseconds or kSliceDirectories, whichever comes first),
// then moves its stack to the shared queue and puts itself at the back of the pool's FIFO queue,
// so a call queued meanwhile gets a thread within one slice of some task.
//
// With threads: 1 there is one task and no sharing during a slice; the queue is then taken from
// its back, and the walk is strictly depth first in listing order, as du's is (each group of
// subdirectories is walked from its first member).
//
// Ending: `outstanding_` counts directories found and not yet finished. A task adds its counts to
// the tallies before subtracting the directories it finished, so the subtraction that reaches
// zero sees every count, and completes the scan. A cancellation or failure empties the stacks and
// the queue, counting their directories as finished.
//
// Safety: every entry is examined by fstatat relative to its open directory, without following
// links. A pending directory is opened relative to the root's handle (or a deeper anchor's) by
// openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH, and its identity is checked against the one
// its listing saw; a directory swapped for a link, or for another directory, is skipped as gone.
// Paths below an anchor longer than kAnchorPathLength get a new anchor (a handle on the directory
// being listed) while the scan holds fewer than kAnchorsPerTask per task; beyond that, long paths
// are opened in hops. Descriptors per scan: the root, and per task at most one listing, one hop and
// kAnchorsPerTask anchors, whatever the size or depth of the tree.

namespace dirtally::scan {
namespace {

ByteTotal disk_bytes_of(const struct stat& status) noexcept {
  return static_cast<ByteTotal>(static_cast<std::uint64_t>(status.st_blocks)) * 512;
}

ByteTotal apparent_bytes_of(const struct stat& status) noexcept {
  return status.st_size > 0 ? static_cast<ByteTotal>(static_cast<std::uint64_t>(status.st_size))
                            : 0;
}

DevIno identity_of(const struct stat& status) noexcept {
  return DevIno{static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino)};
}

ScanTimes times_of(const struct stat& status) noexcept {
  return ScanTimes{nanoseconds_of(status.st_mtim), nanoseconds_of(status.st_atim),
                   nanoseconds_of(status.st_ctim)};
}

// What one entry adds to the counts: its sizes, one inode, and for a regular file one file.
ScanTotals totals_of(const struct stat& status) noexcept {
  ScanTotals totals;
  totals.apparent_bytes = apparent_bytes_of(status);
  totals.disk_bytes = disk_bytes_of(status);
  totals.inodes = 1;
  if (S_ISREG(status.st_mode)) {
    totals.bytes = totals.apparent_bytes;
    totals.files = 1;
  }
  return totals;
}

void raise_times(TallyNode& node, const ScanTimes& times) noexcept {
  node.modified.raise(times.modified);
  node.accessed.raise(times.accessed);
  node.changed.raise(times.changed);
}

// Counts made for one node and not yet added to it: adding per directory to counters every task
// shares would make them a point of contention.
struct PendingCounts {
  TallyNode* node = nullptr;
  ScanTotals totals;
  ScanTotals own;
  ScanTimes times;
};

}  // namespace

// One slice of one task: its stack, its counts and its listing buffer. Lives on the stack of the
// pool thread that runs the slice; its stack is one of the scan's, which other tasks may take from,
// or its own when none is free.
class FolderScan::SliceWorker {
 public:
  explicit SliceWorker(FolderScan& scan) : scan_(scan) {
    TaskStack* claimed = scan.stacks_.claim();
    if (claimed != nullptr) stack_ = claimed;
  }
  // Only a slice cut short by an exception still holds directories here: they count as finished,
  // so the scan still completes.
  ~SliceWorker() {
    drop_stack();
    finished_ += weight(to_share_);
    to_share_.clear();
    finish_counted();
    if (stack_ != &own_stack_) TaskStacks::release(*stack_);
  }
  SliceWorker(const SliceWorker&) = delete;
  SliceWorker& operator=(const SliceWorker&) = delete;

  // Runs the slice; true when the task must be queued again (it still has a share of the work).
  bool run();

 private:
  void walk(PendingDirectory& directory);
  void share_batch(const PendingDirectory& directory, std::shared_ptr<NameBatch>& batch);
  // A batch of `directory`'s names to fill, with findings of its own if the scan keeps its tree.
  std::shared_ptr<NameBatch> new_batch(const PendingDirectory& directory,
                                       std::shared_ptr<Anchor> listed);
  void examine_batch(PendingDirectory& directory);
  // Sets up the examination of names listed in `directory`, whose own line is `line`.
  void begin_listing(const PendingDirectory& directory, std::shared_ptr<const AncestorLine> line);
  void examine(PendingDirectory& directory, int fd, const char* name, std::uint64_t ordinal);
  // Counts an entry that is not a directory in the directory being listed.
  void count_entry(std::string_view name, std::uint64_t ordinal, const struct stat& status,
                   TallyNode* node);
  PendingCounts& counts_for(TallyNode* node);
  void add_counts();
  void finish_counted();
  void share_if_needed();
  void share_or_drop(std::vector<PendingRange>& items);
  // Cuts the widest of `ranges` in halves until there are `pieces`, as far as their capacity goes
  // and no range is a single directory.
  static void cut_into_pieces(std::vector<PendingRange>& ranges, std::size_t pieces) noexcept;
  // Shares the subdirectories the current listing has found so far, mid-listing.
  void share_found();
  // Takes shared items; with none, waits a little for some (kIdleWaitNanoseconds) before it ends
  // the task and returns false.
  bool take_shared(std::size_t most);
  static std::size_t weight(const std::vector<PendingRange>& ranges) noexcept;
  // The next directory of the stack, false when it is empty (takers may have emptied it).
  bool pop_next(PendingDirectory& directory);
  // Counts what the stack holds as finished and empties it.
  void drop_stack() noexcept;
  // Fills the empty stack from the shared queue (SharedWork::take), or from another task's stack.
  bool take_into_stack(std::size_t most);
  bool take_from_others();
  bool take_or_end_into_stack(std::size_t most);
  // The group of the subdirectories the current listing finds, made at the first of them.
  SiblingGroup& group_for(const PendingDirectory& directory, int fd);
  // Puts the current listing's group on the stack.
  void push_group();
  void fail(int error_number, const char* syscall, std::string path,
            std::shared_ptr<const AncestorLine> line, std::uint64_t ordinal);

  FolderScan& scan_;
  TaskStack own_stack_;
  TaskStack* stack_ = &own_stack_;
  std::vector<PendingRange> to_share_;
  std::vector<PendingRange> taken_;  // what is taken from another task's stack, on its way
  std::shared_ptr<SiblingGroup> group_;
  PendingCounts counts_;
  std::size_t finished_ = 0;  // directories walked (or dropped) whose counts are not yet added
  std::size_t found_ = 0;     // directories found by the current walk
  walk::ListingBufferPool buffers_{1};
  // The directory being listed: its line, whether its node is its own (not one above it), and
  // whether that node keeps its other entries as children.
  std::shared_ptr<const AncestorLine> line_;
  bool owns_node_ = false;
  bool keeps_entries_ = false;
  // Where the batch of names being examined puts what it finds, when the scan keeps its tree;
  // null while a task examines its own listing.
  TallyBatch* findings_ = nullptr;
  std::string exclude_path_;  // its path as du forms it, then a name
  std::size_t exclude_prefix_ = 0;
};

std::shared_ptr<FolderScan> FolderScan::create(ScanSettings settings, TaskSpawner spawner,
                                               Completion completion, AbandonCheck abandoned) {
  return std::shared_ptr<FolderScan>(new FolderScan(std::move(settings), std::move(spawner),
                                                    std::move(completion), std::move(abandoned)));
}

FolderScan::FolderScan(ScanSettings settings, TaskSpawner spawner, Completion completion,
                       AbandonCheck abandoned)
    : settings_(std::move(settings)),
      spawner_(std::move(spawner)),
      completion_(std::move(completion)),
      abandoned_(std::move(abandoned)),
      stacks_(settings_.threads <= 1 ? 0 : settings_.threads * kTasksPerWaitingWorker),
      work_(settings_.threads, settings_.threads <= 1) {
  if (settings_.follow_links) {
    followed_ = std::make_unique<LinkFollowingScan>(settings_, spawner_, std::move(completion_),
                                                    abandoned_);
  } else if (settings_.hard_links_once) {
    credits_ = std::make_unique<HardLinkCredits>();
  } else if (settings_.seen) {
    links_ = settings_.seen;
  }
}

FolderScan::~FolderScan() {
  if (root_fd_ >= 0) close(root_fd_);
}

bool FolderScan::start() {
  if (followed_) return followed_->start();
  work_.count_first_task();
  if (spawn_task()) return true;
  work_.end_task();
  return false;
}

ScanProgress FolderScan::progress() const noexcept {
  return followed_ ? followed_->progress() : progress_.load();
}

bool FolderScan::spawn_task() {
  try {
    return spawner_([self = shared_from_this()] { self->run_slice(); });
  } catch (...) {
    return false;
  }
}

void FolderScan::spawn_tasks(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!spawn_task()) work_.end_task();
  }
}

void FolderScan::run_slice() noexcept {
  try {
    if (!started_root_.exchange(true, std::memory_order_relaxed)) {
      bool walk_on = false;
      try {
        walk_on = measure_root();
      } catch (...) {
        note_out_of_memory();
      }
      if (!walk_on) {
        work_.drain_and_end();
        finish_directories(1);
        return;
      }
    }
    if (abandoned_ && abandoned_()) cancel();
    bool again = false;
    rusage before{};
    const bool probing = !work_.depth_first() && getrusage(RUSAGE_THREAD, &before) == 0;
    const std::int64_t began = probing ? monotonic_nanoseconds() : 0;
    {
      SliceWorker worker(*this);
      again = worker.run();
    }
    rusage after{};
    if (probing && monotonic_nanoseconds() - began >= kProbedSliceNanoseconds &&
        getrusage(RUSAGE_THREAD, &after) == 0 &&
        after.ru_inblock - before.ru_inblock >= kBlockedReadSectors) {
      note_blocking();
    }
    if (again && !spawn_task()) work_.end_task();
  } catch (...) {
    // Out of memory in the task's own bookkeeping: the scan fails; the slice's directories were
    // counted as finished when its worker went, and the task ends here.
    note_out_of_memory();
    try {
      work_.end_task();
    } catch (...) {
      // Its lock could not be taken; the count of tasks only limits how many more are spawned.
    }
  }
}

bool FolderScan::measure_root() {
  const std::string& root = settings_.root;
  // du names what lies below "a//" "a/x", and matches the root itself as "a/".
  root_base_ = du_root_base(root);
  if (!settings_.exclude.empty()) {
    if (settings_.exclude.excludes(du_root_as_matched(root), stop_)) {
      excluded_ = true;
      root_node_ = std::make_unique<TallyNode>(std::string(), settings_.depth > 0);
      return false;
    }
  }
  // A directory, the common case, is opened for listing at once; anything else is looked at
  // through a path handle, which neither blocks on a FIFO nor opens a device.
  int fd = open_retrying(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int open_error = fd < 0 ? errno : 0;
  if (fd < 0) fd = open_retrying(AT_FDCWD, root.c_str(), O_PATH | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    // Nothing can be measured: this fails the scan whether errors are reported or not.
    const MutexLock guard(errors_mutex_);
    first_failure_ = ScanFailure{error, "stat", root};
    fail_scan();
    return false;
  }
  root_node_ = std::make_unique<TallyNode>(std::string(), settings_.depth > 0);
  root_node_->kind = kind_of(status.st_mode);
  const DevIno identity = identity_of(status);
  root_node_->identity = identity;
  if (settings_.seen && (!settings_.seen->insert(identity) || met_in_walked_directory(status))) {
    already_seen_ = true;
    close(fd);
    return false;
  }
  const ScanTotals totals = totals_of(status);
  root_node_->totals.add(totals);
  root_node_->own.add(totals);
  raise_times(*root_node_, times_of(status));
  progress_.add(totals);
  if (!S_ISDIR(status.st_mode) || open_error != 0) {
    close(fd);
    if (S_ISDIR(status.st_mode)) record_failure(ScanFailure{open_error, "opendir", root});
    return false;
  }
  root_dev_ = identity.dev;
  root_fd_ = fd;
  auto group = std::make_shared<SiblingGroup>();
  group->node = root_node_.get();
  group->add(std::string_view(), identity, 0, nullptr);
  std::vector<PendingRange> first;
  first.push_back(PendingRange{std::move(group), 0, 1});
  // The root's directory is now the one outstanding item: the one that stood for the preparation.
  // This task walks it next; its listing shares what it finds, and spawns the tasks to take it.
  work_.share_for_self(first);
  return true;
}

bool FolderScan::met_in_walked_directory(const struct stat& status) const {
  // A file of one name is not recorded when a scan meets it (only directories and files of several
  // names are), but it lies in exactly one directory, the one its path names: if a scan with this
  // set walked that directory, it counted the file, as du counts a file given after its directory.
  // Not for a root that is a link: what it leads to lies elsewhere.
  if (S_ISDIR(status.st_mode) || status.st_nlink != 1) return false;
  const std::string& root = settings_.root;
  struct stat own;
  if (lstat(root.c_str(), &own) != 0 || S_ISLNK(own.st_mode)) return false;
  const std::size_t slash = root.rfind('/');
  const std::string parent =
      slash == std::string::npos ? std::string(".") : root.substr(0, slash == 0 ? 1 : slash);
  struct stat directory;
  if (stat(parent.c_str(), &directory) != 0) return false;
  return settings_.seen->contains(identity_of(directory));
}

void FolderScan::record_failure(ScanFailure failure, std::shared_ptr<const AncestorLine> line,
                                std::uint64_t ordinal) noexcept {
  try {
    const MutexLock guard(errors_mutex_);
    if (settings_.report_errors) {
      errors_.push_back(PlacedFailure{std::move(failure), std::move(line), ordinal});
      return;
    }
    if (!first_failure_) first_failure_ = std::move(failure);
    fail_scan();
  } catch (...) {
    note_out_of_memory();
  }
}

void FolderScan::finish_directories(std::size_t count) {
  if (count == 0) return;
  if (outstanding_.fetch_sub(count, std::memory_order_acq_rel) == count) complete();
}

std::vector<ScanFailure> FolderScan::failures_in_walk_order(std::vector<PlacedFailure> placed) {
  std::stable_sort(placed.begin(), placed.end(),
                   [](const PlacedFailure& a, const PlacedFailure& b) {
                     if (!a.line || !b.line) return !a.line && b.line;
                     return AncestorLine::walks_before(*a.line, a.ordinal, *b.line, b.ordinal);
                   });
  std::vector<ScanFailure> failures;
  failures.reserve(placed.size());
  for (PlacedFailure& each : placed) failures.push_back(std::move(each.failure));
  return failures;
}

ScanOutcome FolderScan::make_outcome() {
  std::optional<ScanFailure> failure;
  std::vector<PlacedFailure> placed;
  {
    const MutexLock guard(errors_mutex_);
    failure = std::move(first_failure_);
    placed = std::move(errors_);
  }
  if (out_of_memory_.load(std::memory_order_relaxed))
    return ScanFailure{ENOMEM, "scandir", std::string()};
  if (failure) return std::move(*failure);
  if (cancelled_.load(std::memory_order_relaxed)) return ScanCancelled{};
  ScanReport report;
  settle_hard_links();
  if (root_node_ && settings_.keep_tree && !already_seen_) {
    // The walk is over, so the scan's other tasks are idle: they help make the tree.
    report.tree = keep_finished_tree(*root_node_, settings_.root,
                                     shared_chunk_runner(spawner_, settings_.threads - 1));
  } else if (root_node_) {
    report.nodes = flatten_tally_tree(*root_node_, settings_.sort_by, settings_.top);
    if (already_seen_) report.nodes[0].totals = ScanTotals{};
  }
  report.root_path = settings_.root;
  report.already_seen = already_seen_;
  report.excluded = excluded_;
  report.errors = failures_in_walk_order(std::move(placed));
  return report;
}

void FolderScan::settle_hard_links() {
  if (!credits_) return;
  credits_->settle([this](DevIno identity, LinkClaim& claim) {
    // Met by an earlier scan with the same seen set: counted there.
    if (settings_.seen && !settings_.seen->insert(identity)) return;
    TallyNode& node = *claim.node;
    if (claim.keep_entry && node.packed) {
      node.packed->add(claim.name, claim.kind, claim.totals, identity);
    } else if (claim.keep_entry) {
      node.entries->add(KeptEntry{std::move(claim.name), claim.kind, claim.totals, claim.times,
                                  claim.ordinal, identity});
    }
    node.totals.add(claim.totals);
    if (claim.own) node.own.add(claim.totals);
    raise_times(node, claim.times);
    progress_.add(claim.totals);
  });
}

void FolderScan::complete() noexcept {
  Completion completion = std::move(completion_);
  // The tallies are freed after the outcome is handed over: freeing the nodes of a tree of
  // millions of entries takes a while, which the caller need not wait for.
  std::unique_ptr<TallyNode> tallies;
  try {
    ScanOutcome outcome = make_outcome();
    tallies = release_tallies();
    if (completion) completion(std::move(outcome));
  } catch (...) {
    tallies = release_tallies();
    try {
      if (completion) completion(ScanFailure{ENOMEM, "scandir", std::string()});
    } catch (...) {
      // The completion hands the outcome over; if even that fails, nothing is left to tell.
    }
  }
}

std::unique_ptr<TallyNode> FolderScan::release_tallies() noexcept {
  // Released before the completion runs: the handles are no longer needed.
  if (root_fd_ >= 0) {
    close(root_fd_);
    root_fd_ = -1;
  }
  return std::move(root_node_);
}

void FolderScan::note_blocking() noexcept {
  try {
    if (!blocking_noted_.exchange(true, std::memory_order_relaxed)) {
      const std::size_t workers = pool::background_worker_count();
      const std::size_t threads = work_.most_tasks();
      if (threads < 2 || threads < workers) return;
      helpers_wanted_.store(threads * (kTasksPerWaitingWorker - 1), std::memory_order_relaxed);
      work_.raise_task_limit(threads * kTasksPerWaitingWorker);
    }
    // Again at every slice that waited: helpers end when the pool's queue stays empty a while,
    // which it does whenever every task of the scan is running.
    const std::size_t wanted = helpers_wanted_.load(std::memory_order_relaxed);
    if (wanted != 0) pool::add_background_helpers(wanted, wanted);
  } catch (...) {
    // The lock could not be taken: the scan goes on with the threads it has.
  }
}

void FolderScan::note_out_of_memory() noexcept {
  out_of_memory_.store(true, std::memory_order_relaxed);
  fail_scan();
}

std::shared_ptr<Anchor> FolderScan::make_anchor(const PendingDirectory& directory, int fd) {
  if (anchors_.fetch_add(1, std::memory_order_relaxed) >= work_.most_tasks() * kAnchorsPerTask) {
    anchors_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  const int anchor_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (anchor_fd < 0) {
    anchors_.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  std::string path = directory.anchor ? directory.anchor->path_from_root : std::string();
  append_path_component(path, directory.path);
  try {
    return std::make_shared<Anchor>(anchor_fd, std::move(path), anchors_);
  } catch (...) {
    close(anchor_fd);
    anchors_.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

void FolderScan::du_path(const PendingDirectory& directory, std::string& into) const {
  into = root_base_;
  if (directory.anchor && !directory.anchor->path_from_root.empty()) {
    into += '/';
    into += directory.anchor->path_from_root;
  }
  if (!directory.path.empty()) {
    into += '/';
    into += directory.path;
  }
}

std::string FolderScan::full_path(const PendingDirectory& directory) const {
  std::string path = settings_.root;
  if (directory.anchor) append_path_component(path, directory.anchor->path_from_root);
  if (!directory.path.empty()) append_path_component(path, directory.path);
  return path;
}

std::string FolderScan::full_path(const PendingDirectory& directory, std::string_view name) const {
  std::string path = full_path(directory);
  append_path_component(path, name);
  return path;
}

bool FolderScan::SliceWorker::run() {
  const std::int64_t deadline = monotonic_nanoseconds() + kSliceNanoseconds;
  std::size_t walked = 0;
  const std::size_t batch = scan_.work_.depth_first() ? 1 : 16;
  for (;;) {
    if (scan_.stopping()) {
      drop_stack();
      finished_ += scan_.work_.drain_and_end();
      finish_counted();
      return false;
    }
    // Only this task adds to its stack: empty now, it stays so until this task fills it.
    if (stack_->size_hint.load(std::memory_order_relaxed) == 0) {
      // Counts go in before the task may end: after that, another task's subtraction may be the
      // last, and it must see them.
      finish_counted();
      if (!take_shared(batch)) return false;
    }
    try {
      PendingDirectory directory;
      if (!pop_next(directory)) continue;
      walk(directory);
    } catch (...) {
      // The directories found before the failure and not yet on the stack count as finished.
      if (group_) {
        finished_ += group_->size();
        group_.reset();
      }
      scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
      scan_.note_out_of_memory();
    }
    ++finished_;
    share_if_needed();
    if (++walked >= kSliceDirectories || monotonic_nanoseconds() >= deadline) break;
  }
  // The end of the slice: everything this task holds goes back to the shared queue.
  bool held = false;
  {
    const MutexLock guard(stack_->mutex);
    if (!stack_->ranges.empty()) {
      to_share_.clear();
      to_share_.swap(stack_->ranges);
      stack_->size_hint.store(0, std::memory_order_relaxed);
      held = true;
    }
  }
  if (held) {
    share_or_drop(to_share_);
    finish_counted();
    return true;
  }
  finish_counted();
  // Once the last directory is finished nothing may queue itself again: whoever waits for the
  // scan may tear the pool down as soon as it completes.
  return !scan_.work_.end_if_idle();
}

std::size_t FolderScan::SliceWorker::weight(const std::vector<PendingRange>& ranges) noexcept {
  std::size_t total = 0;
  for (const PendingRange& range : ranges) total += weight_of(range);
  return total;
}

bool FolderScan::SliceWorker::pop_next(PendingDirectory& directory) {
  const MutexLock guard(stack_->mutex);
  std::vector<PendingRange>& ranges = stack_->ranges;
  if (ranges.empty()) return false;
  // Taken off first: if making its path fails, the directory is dropped, not walked twice.
  std::shared_ptr<const SiblingGroup> group = ranges.back().group;
  const std::uint32_t index = ranges.back().begin++;
  if (ranges.back().begin == ranges.back().end) ranges.pop_back();
  stack_->size_hint.fetch_sub(1, std::memory_order_relaxed);
  directory = group->member(index);
  return true;
}

void FolderScan::SliceWorker::drop_stack() noexcept {
  const MutexLock guard(stack_->mutex);
  finished_ += weight(stack_->ranges);
  stack_->ranges.clear();
  stack_->size_hint.store(0, std::memory_order_relaxed);
}

bool FolderScan::SliceWorker::take_into_stack(std::size_t most) {
  const MutexLock guard(stack_->mutex);
  // Room first, so that taking moves items without allocating.
  stack_->ranges.reserve(most);
  if (!scan_.work_.take(stack_->ranges, most)) return false;
  stack_->size_hint.store(weight(stack_->ranges), std::memory_order_relaxed);
  return true;
}

bool FolderScan::SliceWorker::take_or_end_into_stack(std::size_t most) {
  const MutexLock guard(stack_->mutex);
  stack_->ranges.reserve(most);
  if (!scan_.work_.take_or_end(stack_->ranges, most)) return false;
  stack_->size_hint.store(weight(stack_->ranges), std::memory_order_relaxed);
  return true;
}

bool FolderScan::SliceWorker::take_from_others() {
  // A lone directory is never taken: with one outstanding there is nothing to look for.
  if (scan_.outstanding_.load(std::memory_order_relaxed) <= 1) return false;
  if (taken_.capacity() < kRangesTakenAtOnce) taken_.reserve(kRangesTakenAtOnce);
  if (!scan_.stacks_.take_from_fullest(stack_, taken_)) return false;
  const MutexLock guard(stack_->mutex);
  // The stack is empty (this task takes only then, and no other adds to it): a swap moves the
  // ranges without allocating.
  stack_->ranges.swap(taken_);
  taken_.clear();
  stack_->size_hint.store(weight(stack_->ranges), std::memory_order_relaxed);
  return true;
}

void FolderScan::SliceWorker::share_or_drop(std::vector<PendingRange>& items) {
  std::size_t more = 0;
  try {
    more = scan_.work_.share(items);
  } catch (...) {
    // Out of memory: what could not be shared is dropped, as a failure, and counted as finished.
    finished_ += weight(items);
    items.clear();
    scan_.note_out_of_memory();
    return;
  }
  scan_.spawn_tasks(more);
}

void FolderScan::SliceWorker::share_if_needed() {
  if (scan_.work_.depth_first() || stack_->size_hint.load(std::memory_order_relaxed) < 2) return;
  // Shared items wait for a task, unless the scan may still add one to take them.
  if (scan_.work_.size_hint() != 0 && !scan_.work_.room_hint()) return;
  // As many pieces as tasks could take them at once, each its own item: a share of one range
  // would wake one task, and the ramp-up would double once per directory walked.
  const std::size_t pieces = scan_.work_.takers_hint();
  {
    const MutexLock guard(stack_->mutex);
    std::vector<PendingRange>& ranges = stack_->ranges;
    to_share_.clear();
    if (ranges.size() == 1) {
      // One group: the half it would walk last goes.
      PendingRange& only = ranges.front();
      const std::uint32_t half = (only.end - only.begin) / 2;
      if (half == 0) return;
      to_share_.reserve(pieces);
      to_share_.push_back(PendingRange{only.group, only.end - half, only.end});
      only.end -= half;
      stack_->size_hint.fetch_sub(half, std::memory_order_relaxed);
    } else if (ranges.size() > 1) {
      const std::size_t half = ranges.size() / 2;
      // Room first: once items are moved out of the stack, nothing may throw before they are
      // shared.
      to_share_.reserve(half > pieces ? half : pieces);
      for (std::size_t i = 0; i < half; ++i) to_share_.push_back(std::move(ranges[i]));
      ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(half));
      stack_->size_hint.fetch_sub(weight(to_share_), std::memory_order_relaxed);
    } else {
      return;
    }
  }
  cut_into_pieces(to_share_, pieces);
  share_or_drop(to_share_);
}

void FolderScan::SliceWorker::cut_into_pieces(std::vector<PendingRange>& ranges,
                                              std::size_t pieces) noexcept {
  while (ranges.size() < pieces && ranges.size() < ranges.capacity()) {
    std::size_t widest = 0;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      if (weight_of(ranges[i]) > weight_of(ranges[widest])) widest = i;
    }
    PendingRange& range = ranges[widest];
    const std::uint32_t half = (range.end - range.begin) / 2;
    if (half == 0) return;
    PendingRange back{range.group, range.end - half, range.end};
    range.end -= half;
    ranges.push_back(std::move(back));
  }
}

void FolderScan::SliceWorker::share_found() {
  // The rest of the listing goes into a group like this one, made first: if that fails, nothing
  // has moved.
  auto next = std::make_shared<SiblingGroup>();
  next->base = group_->base;
  next->anchor = group_->anchor;
  next->line = group_->line;
  next->node = group_->node;
  next->depth = group_->depth;
  const std::size_t pieces = scan_.work_.takers_hint();
  to_share_.clear();
  to_share_.reserve(pieces);
  const auto size = static_cast<std::uint32_t>(group_->size());
  to_share_.push_back(PendingRange{std::exchange(group_, std::move(next)), 0, size});
  cut_into_pieces(to_share_, pieces);
  // Outstanding before they are shared: another task may finish them at once.
  scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
  share_or_drop(to_share_);
}

bool FolderScan::SliceWorker::take_shared(std::size_t most) {
  SharedWork<PendingRange>& work = scan_.work_;
  if (take_into_stack(most)) return true;
  if (work.depth_first()) return take_or_end_into_stack(most);
  if (take_from_others()) return true;
  // Other tasks still walking will share what they find as soon as they see a task waiting; a task
  // that ended would have to be queued and its thread woken again.
  struct Waiting {
    SharedWork<PendingRange>& work;
    explicit Waiting(SharedWork<PendingRange>& shared) : work(shared) { work.begin_waiting(); }
    ~Waiting() { work.end_waiting(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
  };
  bool taken = false;
  {
    // Uncounted however the wait ends: a task left counted would keep listings sharing for ever.
    const Waiting waiting(work);
    const std::int64_t deadline = monotonic_nanoseconds() + kIdleWaitNanoseconds;
    // Not while one directory is all that is left: a small scan's other tasks then end at once, and
    // leave the pool's threads to other calls.
    while (!scan_.stopping() && scan_.outstanding_.load(std::memory_order_relaxed) > 1) {
      if ((work.size_hint() != 0 && take_into_stack(most)) || take_from_others()) {
        taken = true;
        break;
      }
      if (monotonic_nanoseconds() >= deadline) break;
      sched_yield();
    }
  }
  return taken || take_or_end_into_stack(most);
}

PendingCounts& FolderScan::SliceWorker::counts_for(TallyNode* node) {
  if (counts_.node != node) {
    add_counts();
    counts_.node = node;
  }
  return counts_;
}

void FolderScan::SliceWorker::add_counts() {
  TallyNode* node = counts_.node;
  if (node == nullptr) return;
  node->totals.add(counts_.totals);
  node->own.add(counts_.own);
  raise_times(*node, counts_.times);
  scan_.progress_.add(counts_.totals);
  counts_ = PendingCounts{};
  counts_.node = node;
}

void FolderScan::SliceWorker::finish_counted() {
  add_counts();
  counts_.node = nullptr;
  const std::size_t finished = std::exchange(finished_, 0);
  scan_.finish_directories(finished);
}

void FolderScan::SliceWorker::fail(int error_number, const char* syscall, std::string path,
                                   std::shared_ptr<const AncestorLine> line,
                                   std::uint64_t ordinal) {
  scan_.record_failure(ScanFailure{error_number, syscall, std::move(path)}, std::move(line),
                       ordinal);
}

void FolderScan::SliceWorker::begin_listing(const PendingDirectory& directory,
                                            std::shared_ptr<const AncestorLine> line) {
  const ScanSettings& settings = scan_.settings_;
  line_ = std::move(line);
  owns_node_ = directory.depth <= settings.depth;
  keeps_entries_ = settings.all_entries && owns_node_ && directory.node->has_children;
  // Only this task lists the directory, so only this task makes its node's entries. A kept tree
  // has them packed as its records here, on the listing tasks, rather than at the end.
  if (keeps_entries_ && settings.keep_tree && findings_ == nullptr && !directory.node->packed)
    directory.node->packed = std::make_unique<PackedEntries>();
  else if (keeps_entries_ && !settings.keep_tree && !directory.node->entries)
    directory.node->entries = std::make_unique<KeptEntries>(settings.top, settings.sort_by);
  if (!settings.exclude.empty() && settings.exclude.needs_whole_path()) {
    scan_.du_path(directory, exclude_path_);
    exclude_prefix_ = exclude_path_.size();
  }
}

void FolderScan::SliceWorker::walk(PendingDirectory& directory) {
  found_ = 0;
  if (directory.names) {
    examine_batch(directory);
    return;
  }
  const int base = directory.anchor ? directory.anchor->fd : scan_.root_fd_;
  // The root was opened for listing and checked a moment ago; a duplicate of its handle serves
  // (the listing closes its own; the base handle never reads, so their shared offset is free).
  int fd;
  if (directory.depth == 0) {
    fd = fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fd = -errno;
  } else {
    fd = open_directory_beneath(base, directory.path, directory.identity);
  }
  if (fd < 0) {
    if (!is_vanished_directory_error(-fd))
      fail(-fd, "opendir", scan_.full_path(directory), directory.line, directory.ordinal);
    return;
  }
  walk::DirectoryListing listing(fd, buffers_);
  findings_ = nullptr;
  begin_listing(directory, std::make_shared<const AncestorLine>(
                               std::move(directory.line), directory.identity, directory.ordinal));
  {
    PendingCounts& counts = counts_for(directory.node);
    counts.totals.directories += 1;
  }
  bool may_share = !scan_.work_.depth_first() &&
                   (directory.depth + 1 > scan_.settings_.depth || scan_.settings_.keep_tree);
  std::shared_ptr<NameBatch> batch;
  std::uint64_t entries = 0;
  for (;;) {
    const walk::ListingStep step = listing.next();
    if (step.kind == walk::ListingStep::Kind::End) break;
    if (step.kind == walk::ListingStep::Kind::Error) {
      // ENOENT: the directory was removed while it was listed; what it held is gone with it.
      // Placed where the listing broke off, after the names it gave.
      if (step.error_number != ENOENT)
        fail(step.error_number, "scandir", scan_.full_path(directory), line_, entries + 1);
      break;
    }
    // A huge directory still notices a cancellation.
    if ((++entries & 4095) == 0 && scan_.stopping()) break;
    // A kept tree's block is this listing's records, then its subdirectories' entries: room for
    // every name the first read brought (all of most directories) is made at once, rather than
    // by the records' and names' growth, a copy into fresh memory each time they double.
    if (entries == 1 && keeps_entries_ && directory.node->packed) {
      const walk::DirectoryListing::Ahead ahead = listing.read_ahead();
      directory.node->packed->make_room(1 + ahead.names, step.name.size() + ahead.name_bytes);
    }
    if (may_share && (batch || entries > kExaminedBeforeSharing ||
                      (entries > kExaminedWhileStarved && scan_.names_wanted()))) {
      if (!batch) {
        std::shared_ptr<Anchor> listed = scan_.make_anchor(directory, listing.fd());
        if (!listed) {
          may_share = false;
        } else {
          batch = new_batch(directory, std::move(listed));
        }
      }
      if (batch) {
        if (batch->count == 0) batch->first_ordinal = entries;
        batch->names.append(step.name);
        batch->names.push_back('\0');
        ++batch->count;
        if (batch->count == kBatchNames ||
            (batch->count >= kStarvedBatchNames && scan_.names_wanted())) {
          share_batch(directory, batch);
        }
        continue;
      }
    }
    examine(directory, listing.fd(), step.name.data(), entries);
  }
  // The last, partial batch is examined here; the handle stays with the batches already shared.
  if (batch && batch->count != 0) {
    findings_ = batch->findings;
    std::uint64_t ordinal = batch->first_ordinal;
    for (const char* name = batch->names.c_str(); batch->count-- > 0;
         name += std::strlen(name) + 1) {
      examine(directory, listing.fd(), name, ordinal++);
    }
    findings_ = nullptr;
  }
  // A kept tree takes this listing's records over as the directory's block and appends the
  // subdirectories' entries: room for them is made now, while this task has the records in its
  // cache, rather than by a copy of the block into fresh memory then. (Room made at the first
  // name holds them already when one read took the whole listing; the batches of a huge
  // directory are copied anyway.)
  TallyNode& node = *directory.node;
  if (keeps_entries_ && node.packed && node.batches.empty() && !node.children.empty()) {
    std::size_t name_bytes = 0;
    for (const auto& child : node.children) name_bytes += child->name.size();
    node.packed->make_room(node.children.size(), name_bytes);
  }
  push_group();
}

void FolderScan::SliceWorker::share_batch(const PendingDirectory& directory,
                                          std::shared_ptr<NameBatch>& batch) {
  std::shared_ptr<Anchor> listed = batch->listed;
  auto group = std::make_shared<SiblingGroup>();
  group->base = directory.path;
  group->anchor = directory.anchor;
  group->line = line_;
  group->node = directory.node;
  group->depth = directory.depth;
  group->batch = std::move(batch);
  group->add(std::string_view(), directory.identity, 0, nullptr);
  to_share_.clear();
  to_share_.push_back(PendingRange{std::move(group), 0, 1});
  // Outstanding before it is shared: another task may finish it at once.
  scan_.outstanding_.fetch_add(1, std::memory_order_relaxed);
  share_or_drop(to_share_);
  batch = new_batch(directory, std::move(listed));
}

std::shared_ptr<NameBatch> FolderScan::SliceWorker::new_batch(const PendingDirectory& directory,
                                                              std::shared_ptr<Anchor> listed) {
  auto batch = std::make_shared<NameBatch>();
  batch->listed = std::move(listed);
  if (keeps_entries_ && scan_.settings_.keep_tree) {
    directory.node->batches.push_back(std::make_unique<TallyBatch>());
    batch->findings = directory.node->batches.back().get();
  }
  return batch;
}

void FolderScan::SliceWorker::examine_batch(PendingDirectory& directory) {
  const NameBatch& batch = *directory.names;
  findings_ = batch.findings;
  begin_listing(directory, directory.line);
  const char* name = batch.names.c_str();
  for (std::size_t i = 0; i < batch.count; ++i, name += std::strlen(name) + 1) {
    if ((i & 255) == 255 && scan_.stopping()) break;
    examine(directory, batch.listed->fd, name, batch.first_ordinal + i);
  }
  findings_ = nullptr;
  push_group();
}

SiblingGroup& FolderScan::SliceWorker::group_for(const PendingDirectory& directory, int fd) {
  if (group_) return *group_;
  auto group = std::make_shared<SiblingGroup>();
  group->line = line_;
  group->node = directory.node;
  group->depth = directory.depth + 1;
  // A name is at most 255 bytes: past this length some member's path could outgrow the limit, so
  // the members open relative to a handle on this directory, if the scan may hold one more.
  std::shared_ptr<Anchor> anchor;
  if (directory.path.size() + 1 + 255 > kAnchorPathLength)
    anchor = scan_.make_anchor(directory, fd);
  if (anchor) {
    group->anchor = std::move(anchor);
  } else {
    group->anchor = directory.anchor;
    group->base = directory.path;
  }
  group_ = std::move(group);
  return *group_;
}

void FolderScan::SliceWorker::push_group() {
  // A listing that shared what it found may end with an empty group.
  if (group_ && group_->size() == 0) group_.reset();
  if (group_) {
    const auto size = static_cast<std::uint32_t>(group_->size());
    try {
      const MutexLock guard(stack_->mutex);
      stack_->ranges.push_back(PendingRange{std::move(group_), 0, size});
      stack_->size_hint.fetch_add(size, std::memory_order_relaxed);
    } catch (...) {
      // Found, so outstanding, but never to be walked: finished at once.
      finished_ += size;
      group_.reset();
      scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
      throw;
    }
    group_.reset();
  }
  if (found_ != 0)
    scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
}

void FolderScan::SliceWorker::count_entry(std::string_view name, std::uint64_t ordinal,
                                          const struct stat& status, TallyNode* node) {
  const ScanTotals totals = totals_of(status);
  const ScanTimes times = times_of(status);
  if (keeps_entries_ && findings_ != nullptr) {
    findings_->packed.add(name, kind_of(status.st_mode), totals, identity_of(status));
  } else if (keeps_entries_ && node->packed) {
    node->packed->add(name, kind_of(status.st_mode), totals, identity_of(status));
  } else if (keeps_entries_) {
    node->entries->add(KeptEntry{std::string(name), kind_of(status.st_mode), totals, times, ordinal,
                                 identity_of(status)});
  }
  PendingCounts& counts = counts_for(node);
  add_totals(counts.totals, totals);
  if (owns_node_) add_totals(counts.own, totals);
  add_newest(counts.times, times);
}

void FolderScan::SliceWorker::examine(PendingDirectory& directory, int fd, const char* name,
                                      std::uint64_t ordinal) {
  const ScanSettings& settings = scan_.settings_;
  if (!settings.exclude.empty()) {
    std::string_view path = name;
    if (settings.exclude.needs_whole_path()) {
      exclude_path_.resize(exclude_prefix_);
      exclude_path_ += '/';
      exclude_path_ += name;
      path = exclude_path_;
    }
    if (settings.exclude.excludes(path, scan_.stop_)) return;
  }
  struct stat status;
  if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    // A name that went away is no error.
    if (error != ENOENT) fail(error, "lstat", scan_.full_path(directory, name), line_, ordinal);
    return;
  }
  const DevIno identity = identity_of(status);
  if (!S_ISDIR(status.st_mode)) {
    const bool several_names = status.st_nlink > 1;
    if (scan_.credits_ && several_names) {
      // Credited at the end, to the name a depth-first walk in listing order meets first.
      LinkClaim claim{line_,
                      ordinal,
                      directory.node,
                      owns_node_,
                      keeps_entries_,
                      keeps_entries_ ? std::string(name) : std::string(),
                      kind_of(status.st_mode),
                      totals_of(status),
                      times_of(status)};
      scan_.credits_->offer(identity, std::move(claim));
      return;
    }
    if (several_names) {
      if (scan_.links_) scan_.links_->insert(identity);
    } else if (settings.seen && settings.seen->contains(identity)) {
      // A file of one name is in the set only as the root of an earlier scan, as du's second FILE.
      return;
    }
    count_entry(name, ordinal, status, directory.node);
    return;
  }
  // A directory of another file system is left out whole, its own size too, as du -x does.
  if (settings.one_file_system && identity.dev != scan_.root_dev_) return;
  // A directory that is one of its own ancestors (a bind mount of an ancestor below itself) is
  // left out whole, as du leaves it, silently.
  if (line_->contains(identity)) return;
  if (settings.seen && !settings.seen->insert(identity)) return;
  const std::size_t depth = directory.depth + 1;
  TallyNode* node = directory.node;
  if (depth <= settings.depth) {
    // This directory has a node of its own (its depth is below the limit), and only this task
    // lists it, so only this task appends to its children.
    auto& children = findings_ != nullptr ? findings_->children : directory.node->children;
    children.push_back(std::make_unique<TallyNode>(name, depth < settings.depth, ordinal));
    node = children.back().get();
    node->identity = identity;
  }
  ScanTotals totals = totals_of(status);
  totals.inodes = 1;
  PendingCounts& counts = counts_for(node);
  add_totals(counts.totals, totals);
  if (node != directory.node) add_totals(counts.own, totals);
  add_newest(counts.times, times_of(status));

  group_for(directory, fd).add(name, identity, ordinal, node == directory.node ? nullptr : node);
  ++found_;
  // A lone subdirectory stays: a chain of them is walked by one task, not handed on at each level.
  if (found_ >= 2 && !scan_.work_.depth_first() && scan_.work_.wanted_hint()) share_found();
}

}  // namespace dirtally::scan
