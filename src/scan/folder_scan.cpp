#include "scan/folder_scan.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "pool/runtime_holder.h"
#include "scan/beneath_open.h"
#include "walk/directory_listing.h"

// How the work of one scan is shared.
//
// A scan is a set of pending directories and up to `threads` tasks on the process-wide pool. Each
// task keeps a private stack of the directories it found and walks it last in, first out, so a
// task goes depth first and its stack stays as short as the tree is deep. Whenever the shared queue
// runs dry while a task holds two or more directories, the task moves the older half of its stack
// (the shallowest ones: the biggest subtrees it knows of) to the shared queue and spawns tasks for
// them, up to the scan's limit. A task whose stack is empty takes a batch from the front of the
// shared queue; when that is empty too, the task ends instead of waiting, and tasks are spawned
// again when work is shared again. So a skewed tree (90 % below one child) is split wherever its
// work is, at any depth, not only at the top; and no pool thread ever sleeps on a scan.
//
// Idle threads are put to work at once, not once a listing ends: while a task of the scan could
// still be spawned and nothing is shared, a listing task shares the subdirectories it has found so
// far (keeping the newer half). On a disk that keeps the tasks waiting (below), a directory of more
// than kExaminedWhileStarved entries has its further names shared in batches of kStarvedBatchNames
// too: each lstat of a cold inode may wait for a read, and one task that stats a thousand
// subdirectories alone keeps one request in flight. Warm, such batches cost more than they give
// (the skewed tree: 1.45x the floor with them, 1.25x without). Once every task runs, nothing is
// checked but two relaxed loads.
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
// Not where the directory's subdirectories get nodes of their own: its node's children list has
// one writer, its listing task.
//
// Fairness: a task runs one slice (kSliceNanoseconds or kSliceDirectories, whichever comes first),
// then moves its stack to the shared queue and puts itself at the back of the pool's FIFO queue,
// so a call queued meanwhile gets a thread within one slice of some task.
//
// With threads: 1 there is one task and no sharing during a slice; the queue is then taken from
// its back, and the walk is strictly depth first.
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

std::int64_t monotonic_nanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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

void join_path(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// Counts made for one node and not yet added to it: adding per directory to counters every task
// shares would make them a point of contention.
struct PendingCounts {
  TallyNode* node = nullptr;
  ByteTotal bytes = 0;
  ByteTotal apparent_bytes = 0;
  ByteTotal disk_bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
};

}  // namespace

// One slice of one task: its private stack, its counts and its listing buffer. Lives on the stack
// of the pool thread that runs the slice.
class FolderScan::SliceWorker {
 public:
  explicit SliceWorker(FolderScan& scan) : scan_(scan) {}
  // Only a slice cut short by an exception still holds directories here: they count as finished,
  // so the scan still completes.
  ~SliceWorker() {
    finished_ += stack_.size() + to_share_.size();
    stack_.clear();
    to_share_.clear();
    finish_counted();
  }
  SliceWorker(const SliceWorker&) = delete;
  SliceWorker& operator=(const SliceWorker&) = delete;

  // Runs the slice; true when the task must be queued again (it still has a share of the work).
  bool run();

 private:
  void walk(PendingDirectory& directory);
  void share_batch(const PendingDirectory& directory, std::shared_ptr<NameBatch>& batch);
  void examine_batch(PendingDirectory& directory);
  void examine(PendingDirectory& directory, int fd, const char* name,
               std::shared_ptr<Anchor>& anchor);
  PendingCounts& counts_for(TallyNode* node);
  void add_counts();
  void finish_counted();
  void share_if_needed();
  void share_while_listing();
  void share_or_drop(std::vector<PendingDirectory>& items);
  void fail(int error_number, const char* syscall, std::string path);

  FolderScan& scan_;
  std::vector<PendingDirectory> stack_;
  std::vector<PendingDirectory> to_share_;
  PendingCounts counts_;
  std::size_t finished_ = 0;  // directories walked (or dropped) whose counts are not yet added
  std::size_t found_ = 0;     // directories found by the current walk
  walk::ListingBufferPool buffers_{1};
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
      work_(settings_.threads, settings_.threads <= 1) {
  if (settings_.seen) {
    links_ = settings_.seen;
  } else if (settings_.hard_links_once) {
    links_ = std::make_shared<ConcurrentDevInoSet>();
  }
}

FolderScan::~FolderScan() {
  if (root_fd_ >= 0) close(root_fd_);
}

bool FolderScan::start() {
  work_.count_first_task();
  if (spawn_task()) return true;
  work_.end_task();
  return false;
}

ScanProgress FolderScan::progress() const noexcept {
  return ScanProgress{progress_bytes_.load(), progress_apparent_bytes_.load(),
                      progress_disk_bytes_.load(), progress_files_.load(std::memory_order_relaxed),
                      progress_directories_.load(std::memory_order_relaxed)};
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
    {
      SliceWorker worker(*this);
      again = worker.run();
    }
    rusage after{};
    if (probing && getrusage(RUSAGE_THREAD, &after) == 0 &&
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
  // A directory, the common case, is opened for listing at once; anything else is looked at
  // through a path handle, which neither blocks on a FIFO nor opens a device.
  int fd;
  do {
    fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int open_error = fd < 0 ? errno : 0;
  if (fd < 0) {
    do {
      fd = open(root.c_str(), O_PATH | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    // Nothing can be measured: this fails the scan whether errors are reported or not.
    const MutexLock guard(errors_mutex_);
    first_failure_ = ScanFailure{error, "stat", root};
    failed_.store(true, std::memory_order_relaxed);
    return false;
  }
  root_node_ = std::make_unique<TallyNode>(std::string(), settings_.depth > 0);
  const DevIno identity = identity_of(status);
  if (settings_.seen && (!settings_.seen->insert(identity) || met_in_walked_directory(status))) {
    already_seen_ = true;
    close(fd);
    return false;
  }
  root_node_->apparent_bytes.add(apparent_bytes_of(status));
  root_node_->disk_bytes.add(disk_bytes_of(status));
  if (!S_ISDIR(status.st_mode) || open_error != 0) {
    close(fd);
    if (S_ISREG(status.st_mode)) {
      root_node_->files.store(1, std::memory_order_relaxed);
      root_node_->bytes.add(apparent_bytes_of(status));
    } else if (S_ISDIR(status.st_mode)) {
      record_failure(ScanFailure{open_error, "opendir", root});
    }
    return false;
  }
  root_dev_ = identity.dev;
  root_fd_ = fd;
  std::vector<PendingDirectory> first;
  first.push_back(PendingDirectory{std::string(), nullptr, identity, root_node_.get(), 0, nullptr});
  // The root's directory is now the one outstanding item: the one that stood for the preparation.
  spawn_tasks(work_.share(first));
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

void FolderScan::record_failure(ScanFailure failure) noexcept {
  try {
    const MutexLock guard(errors_mutex_);
    if (settings_.report_errors) {
      errors_.push_back(std::move(failure));
      return;
    }
    if (!first_failure_) first_failure_ = std::move(failure);
    failed_.store(true, std::memory_order_relaxed);
  } catch (...) {
    note_out_of_memory();
  }
}

void FolderScan::finish_directories(std::size_t count) {
  if (count == 0) return;
  if (outstanding_.fetch_sub(count, std::memory_order_acq_rel) == count) complete();
}

ScanOutcome FolderScan::make_outcome() {
  std::optional<ScanFailure> failure;
  std::vector<ScanFailure> errors;
  {
    const MutexLock guard(errors_mutex_);
    failure = std::move(first_failure_);
    errors = std::move(errors_);
  }
  if (out_of_memory_.load(std::memory_order_relaxed))
    return ScanFailure{ENOMEM, "scandir", std::string()};
  if (failure) return std::move(*failure);
  if (cancelled_.load(std::memory_order_relaxed)) return ScanCancelled{};
  ScanReport report;
  if (root_node_) {
    report.nodes = flatten_tally_tree(*root_node_);
    if (already_seen_) report.nodes[0].totals = ScanTotals{};
  }
  report.root_path = settings_.root;
  report.already_seen = already_seen_;
  report.errors = std::move(errors);
  return report;
}

void FolderScan::complete() noexcept {
  Completion completion = std::move(completion_);
  try {
    ScanOutcome outcome = make_outcome();
    release_tallies();
    if (completion) completion(std::move(outcome));
  } catch (...) {
    release_tallies();
    try {
      if (completion) completion(ScanFailure{ENOMEM, "scandir", std::string()});
    } catch (...) {
      // The completion hands the outcome over; if even that fails, nothing is left to tell.
    }
  }
}

void FolderScan::release_tallies() noexcept {
  // Released before the completion runs: the tallies and handles are no longer needed.
  root_node_.reset();
  if (root_fd_ >= 0) {
    close(root_fd_);
    root_fd_ = -1;
  }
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
  failed_.store(true, std::memory_order_relaxed);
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
  join_path(path, directory.path);
  try {
    return std::make_shared<Anchor>(anchor_fd, std::move(path), anchors_);
  } catch (...) {
    close(anchor_fd);
    anchors_.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

std::string FolderScan::full_path(const PendingDirectory& directory) const {
  std::string path = settings_.root;
  if (directory.anchor) join_path(path, directory.anchor->path_from_root);
  if (!directory.path.empty()) join_path(path, directory.path);
  return path;
}

std::string FolderScan::full_path(const PendingDirectory& directory, std::string_view name) const {
  std::string path = full_path(directory);
  join_path(path, name);
  return path;
}

bool FolderScan::SliceWorker::run() {
  const std::int64_t deadline = monotonic_nanoseconds() + kSliceNanoseconds;
  std::size_t walked = 0;
  const std::size_t batch = scan_.work_.depth_first() ? 1 : 16;
  for (;;) {
    if (scan_.stopping()) {
      finished_ += stack_.size();
      stack_.clear();
      finished_ += scan_.work_.drain_and_end();
      finish_counted();
      return false;
    }
    if (stack_.empty()) {
      // Counts go in before the task may end: after that, another task's subtraction may be the
      // last, and it must see them.
      finish_counted();
      if (!scan_.work_.take_or_end(stack_, batch)) return false;
    }
    PendingDirectory directory = std::move(stack_.back());
    stack_.pop_back();
    try {
      walk(directory);
    } catch (...) {
      // The directories found before the failure are on the stack and will be finished.
      scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
      scan_.note_out_of_memory();
    }
    ++finished_;
    share_if_needed();
    if (++walked >= kSliceDirectories || monotonic_nanoseconds() >= deadline) break;
  }
  // The end of the slice: everything this task holds goes back to the shared queue.
  if (!stack_.empty()) {
    share_or_drop(stack_);
    finish_counted();
    return true;
  }
  finish_counted();
  // Once the last directory is finished nothing may queue itself again: whoever waits for the
  // scan may tear the pool down as soon as it completes.
  return !scan_.work_.end_if_idle();
}

void FolderScan::SliceWorker::share_or_drop(std::vector<PendingDirectory>& items) {
  std::size_t more = 0;
  try {
    more = scan_.work_.share(items);
  } catch (...) {
    // Out of memory: what could not be shared is dropped, as a failure, and counted as finished.
    finished_ += items.size();
    items.clear();
    scan_.note_out_of_memory();
    return;
  }
  scan_.spawn_tasks(more);
}

void FolderScan::SliceWorker::share_if_needed() {
  if (scan_.work_.depth_first() || stack_.size() < 2) return;
  // Shared items wait for a task, unless the scan may still add one to take them.
  if (scan_.work_.size_hint() != 0 && !scan_.work_.room_hint()) return;
  const std::size_t half = stack_.size() / 2;
  to_share_.clear();
  // Room first: once items are moved out of the stack, nothing may throw before they are shared.
  to_share_.reserve(half);
  for (std::size_t i = 0; i < half; ++i) to_share_.push_back(std::move(stack_[i]));
  stack_.erase(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(half));
  share_or_drop(to_share_);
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
  if (counts_.bytes != 0) node->bytes.add(counts_.bytes);
  if (counts_.apparent_bytes != 0) node->apparent_bytes.add(counts_.apparent_bytes);
  if (counts_.disk_bytes != 0) node->disk_bytes.add(counts_.disk_bytes);
  if (counts_.files != 0) node->files.fetch_add(counts_.files, std::memory_order_relaxed);
  if (counts_.directories != 0)
    node->directories.fetch_add(counts_.directories, std::memory_order_relaxed);
  if (counts_.bytes != 0) scan_.progress_bytes_.add(counts_.bytes);
  if (counts_.apparent_bytes != 0) scan_.progress_apparent_bytes_.add(counts_.apparent_bytes);
  if (counts_.disk_bytes != 0) scan_.progress_disk_bytes_.add(counts_.disk_bytes);
  if (counts_.files != 0) scan_.progress_files_.fetch_add(counts_.files, std::memory_order_relaxed);
  if (counts_.directories != 0) {
    scan_.progress_directories_.fetch_add(counts_.directories, std::memory_order_relaxed);
  }
  counts_ = PendingCounts{node};
}

void FolderScan::SliceWorker::finish_counted() {
  add_counts();
  counts_.node = nullptr;
  const std::size_t finished = std::exchange(finished_, 0);
  scan_.finish_directories(finished);
}

void FolderScan::SliceWorker::fail(int error_number, const char* syscall, std::string path) {
  scan_.record_failure(ScanFailure{error_number, syscall, std::move(path)});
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
    if (!is_vanished_directory_error(-fd)) fail(-fd, "opendir", scan_.full_path(directory));
    return;
  }
  walk::DirectoryListing listing(fd, buffers_);
  counts_for(directory.node).directories += 1;
  std::shared_ptr<Anchor> anchor_for_children;
  bool may_share = !scan_.work_.depth_first() && directory.depth + 1 > scan_.settings_.depth;
  std::shared_ptr<NameBatch> batch;
  std::size_t entries = 0;
  for (;;) {
    const walk::ListingStep step = listing.next();
    if (step.kind == walk::ListingStep::Kind::End) break;
    if (step.kind == walk::ListingStep::Kind::Error) {
      // ENOENT: the directory was removed while it was listed; what it held is gone with it.
      if (step.error_number != ENOENT)
        fail(step.error_number, "scandir", scan_.full_path(directory));
      break;
    }
    // A huge directory still notices a cancellation.
    if ((++entries & 4095) == 0 && scan_.stopping()) break;
    if (may_share && (batch || entries > kExaminedBeforeSharing ||
                      (entries > kExaminedWhileStarved && scan_.names_wanted()))) {
      if (!batch) {
        std::shared_ptr<Anchor> listed = scan_.make_anchor(directory, listing.fd());
        if (!listed) {
          may_share = false;
        } else {
          batch = std::make_shared<NameBatch>();
          batch->listed = std::move(listed);
        }
      }
      if (batch) {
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
    examine(directory, listing.fd(), step.name.data(), anchor_for_children);
    if (found_ != 0 && scan_.work_.starved_hint()) share_while_listing();
  }
  // The last, partial batch is examined here; the handle stays with the batches already shared.
  if (batch && batch->count != 0) {
    for (const char* name = batch->names.c_str(); batch->count-- > 0;
         name += std::strlen(name) + 1) {
      examine(directory, listing.fd(), name, anchor_for_children);
    }
  }
  if (found_ != 0)
    scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
}

void FolderScan::SliceWorker::share_while_listing() {
  if (scan_.work_.depth_first() || stack_.size() < 2) return;
  // Outstanding before they are shared: another task may finish them at once.
  scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
  // The lister keeps the newer half, so a chain of single subdirectories stays with one task.
  const std::size_t half = (stack_.size() + 1) / 2;
  to_share_.clear();
  to_share_.reserve(half);
  for (std::size_t i = 0; i < half; ++i) to_share_.push_back(std::move(stack_[i]));
  stack_.erase(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(half));
  share_or_drop(to_share_);
}

void FolderScan::SliceWorker::share_batch(const PendingDirectory& directory,
                                          std::shared_ptr<NameBatch>& batch) {
  std::shared_ptr<Anchor> listed = batch->listed;
  to_share_.clear();
  to_share_.push_back(PendingDirectory{directory.path, directory.anchor, directory.identity,
                                       directory.node, directory.depth, std::move(batch)});
  // Outstanding before it is shared: another task may finish it at once.
  scan_.outstanding_.fetch_add(1, std::memory_order_relaxed);
  share_or_drop(to_share_);
  batch = std::make_shared<NameBatch>();
  batch->listed = std::move(listed);
}

void FolderScan::SliceWorker::examine_batch(PendingDirectory& directory) {
  const NameBatch& batch = *directory.names;
  std::shared_ptr<Anchor> anchor_for_children;
  const char* name = batch.names.c_str();
  for (std::size_t i = 0; i < batch.count; ++i, name += std::strlen(name) + 1) {
    if ((i & 255) == 255 && scan_.stopping()) break;
    examine(directory, batch.listed->fd, name, anchor_for_children);
  }
  if (found_ != 0)
    scan_.outstanding_.fetch_add(std::exchange(found_, 0), std::memory_order_relaxed);
}

void FolderScan::SliceWorker::examine(PendingDirectory& directory, int fd, const char* name,
                                      std::shared_ptr<Anchor>& anchor) {
  const ScanSettings& settings = scan_.settings_;
  if (!settings.exclude.empty() && settings.exclude.excludes(name)) return;
  struct stat status;
  if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail(errno, "lstat", scan_.full_path(directory, name));
    return;
  }
  const DevIno identity = identity_of(status);
  if (!S_ISDIR(status.st_mode)) {
    if (status.st_nlink > 1) {
      if (scan_.links_ && !scan_.links_->insert(identity) && settings.hard_links_once) return;
    } else if (settings.seen && settings.seen->contains(identity)) {
      // A file of one name is in the set only as the root of an earlier scan, as du's second FILE.
      return;
    }
    PendingCounts& counts = counts_for(directory.node);
    counts.apparent_bytes += apparent_bytes_of(status);
    counts.disk_bytes += disk_bytes_of(status);
    if (S_ISREG(status.st_mode)) {
      counts.bytes += apparent_bytes_of(status);
      counts.files += 1;
    }
    return;
  }
  // A directory of another file system is left out whole, its own size too, as du -x does.
  if (settings.one_file_system && identity.dev != scan_.root_dev_) return;
  if (settings.seen && !settings.seen->insert(identity)) return;
  const std::size_t depth = directory.depth + 1;
  TallyNode* node = directory.node;
  if (depth <= settings.depth) {
    // This directory has a node of its own (its depth is below the limit), and only this task
    // lists it, so only this task appends to its children.
    directory.node->children.push_back(std::make_unique<TallyNode>(name, depth < settings.depth));
    node = directory.node->children.back().get();
  }
  PendingCounts& counts = counts_for(node);
  counts.apparent_bytes += apparent_bytes_of(status);
  counts.disk_bytes += disk_bytes_of(status);

  PendingDirectory child{std::string(), directory.anchor, identity, node, depth, nullptr};
  if (!anchor && directory.path.size() + 1 + std::strlen(name) > kAnchorPathLength) {
    anchor = scan_.make_anchor(directory, fd);
  }
  if (anchor) {
    child.anchor = anchor;
    child.path = name;
  } else {
    child.path = directory.path;
    join_path(child.path, name);
  }
  stack_.push_back(std::move(child));
  ++found_;
}

}  // namespace dirtally::scan
