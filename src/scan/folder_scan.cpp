#include "scan/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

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
  return status.st_size > 0 ? static_cast<ByteTotal>(static_cast<std::uint64_t>(status.st_size)) : 0;
}

DevIno identity_of(const struct stat& status) noexcept {
  return DevIno{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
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
  SliceWorker(const SliceWorker&) = delete;
  SliceWorker& operator=(const SliceWorker&) = delete;

  // Runs the slice; true when the task must be queued again (it still has a share of the work).
  bool run();

 private:
  void walk(PendingDirectory& directory);
  void examine(PendingDirectory& directory, int fd, const char* name, std::shared_ptr<Anchor>& anchor);
  PendingCounts& counts_for(TallyNode* node);
  void add_counts();
  void finish_counted();
  void share_if_needed();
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
  return std::shared_ptr<FolderScan>(
      new FolderScan(std::move(settings), std::move(spawner), std::move(completion), std::move(abandoned)));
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
  return ScanProgress{progress_bytes_.load(), progress_files_.load(std::memory_order_relaxed),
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
  if (!started_root_.exchange(true, std::memory_order_relaxed)) {
    bool walk_on = false;
    try {
      walk_on = measure_root();
    } catch (...) {
      record_failure(ScanFailure{ENOMEM, "scandir", settings_.root});
    }
    if (!walk_on) {
      work_.drain_and_end();
      finish_directories(1);
      return;
    }
  }
  if (abandoned_ && abandoned_()) cancel();
  bool again = false;
  {
    SliceWorker worker(*this);
    again = worker.run();
  }
  if (again && !spawn_task()) work_.end_task();
}

bool FolderScan::measure_root() {
  const std::string& root = settings_.root;
  int path_fd;
  do {
    path_fd = open(root.c_str(), O_PATH | O_CLOEXEC);
  } while (path_fd < 0 && errno == EINTR);
  struct stat status;
  if (path_fd < 0 || fstat(path_fd, &status) != 0) {
    const int error = errno;
    if (path_fd >= 0) close(path_fd);
    // Nothing can be measured: this fails the scan whether errors are reported or not.
    const std::lock_guard<std::mutex> guard(errors_mutex_);
    first_failure_ = ScanFailure{error, "stat", root};
    failed_.store(true, std::memory_order_relaxed);
    return false;
  }
  root_node_ = std::make_unique<TallyNode>(std::string(), settings_.depth > 0);
  const DevIno identity = identity_of(status);
  if (settings_.seen && !settings_.seen->insert(identity)) {
    already_seen_ = true;
    close(path_fd);
    return false;
  }
  root_node_->apparent_bytes.add(apparent_bytes_of(status));
  root_node_->disk_bytes.add(disk_bytes_of(status));
  if (!S_ISDIR(status.st_mode)) {
    close(path_fd);
    if (S_ISREG(status.st_mode)) {
      root_node_->files.store(1, std::memory_order_relaxed);
      root_node_->bytes.add(apparent_bytes_of(status));
    }
    return false;
  }
  root_dev_ = identity.dev;
  int fd;
  do {
    fd = openat(path_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  close(path_fd);
  if (fd < 0) {
    record_failure(ScanFailure{error, "opendir", root});
    return false;
  }
  root_fd_ = fd;
  root_is_directory_ = true;
  std::vector<PendingDirectory> first;
  first.push_back(PendingDirectory{std::string(), nullptr, identity, root_node_.get(), 0});
  // The root's directory is now the one outstanding item: the one that stood for the preparation.
  work_.share(first);
  return true;
}

void FolderScan::record_failure(ScanFailure failure) {
  const std::lock_guard<std::mutex> guard(errors_mutex_);
  if (settings_.report_errors) {
    errors_.push_back(std::move(failure));
    return;
  }
  if (!first_failure_) first_failure_ = std::move(failure);
  failed_.store(true, std::memory_order_relaxed);
}

void FolderScan::finish_directories(std::size_t count) {
  if (count == 0) return;
  if (outstanding_.fetch_sub(count, std::memory_order_acq_rel) == count) complete();
}

void FolderScan::complete() noexcept {
  ScanOutcome outcome = ScanCancelled{};
  try {
    std::optional<ScanFailure> failure;
    std::vector<ScanFailure> errors;
    {
      const std::lock_guard<std::mutex> guard(errors_mutex_);
      failure = std::move(first_failure_);
      errors = std::move(errors_);
    }
    if (failure) {
      outcome = std::move(*failure);
    } else if (!cancelled_.load(std::memory_order_relaxed)) {
      ScanReport report;
      if (root_node_) {
        report.nodes = flatten_tally_tree(*root_node_);
        if (already_seen_) report.nodes[0].totals = ScanTotals{};
      }
      report.root_path = settings_.root;
      report.already_seen = already_seen_;
      report.errors = std::move(errors);
      outcome = std::move(report);
    }
  } catch (...) {
    outcome = ScanFailure{ENOMEM, "scandir", std::string()};
  }
  // Released before the completion runs: the tallies and handles are no longer needed.
  root_node_.reset();
  if (root_fd_ >= 0) {
    close(root_fd_);
    root_fd_ = -1;
  }
  Completion completion = std::move(completion_);
  try {
    if (completion) completion(std::move(outcome));
  } catch (...) {
    // The completion hands the outcome over; if even that fails, nothing is left to tell.
  }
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
      fail(ENOMEM, "scandir", std::string());
    }
    ++finished_;
    share_if_needed();
    if (++walked >= kSliceDirectories || monotonic_nanoseconds() >= deadline) break;
  }
  // The end of the slice: everything this task holds goes back to the shared queue.
  if (!stack_.empty()) {
    const std::size_t more = scan_.work_.share(stack_);
    finish_counted();
    scan_.spawn_tasks(more);
  } else {
    finish_counted();
  }
  return true;
}

void FolderScan::SliceWorker::share_if_needed() {
  if (scan_.work_.depth_first() || stack_.size() < 2 || scan_.work_.size_hint() != 0) return;
  const std::size_t half = stack_.size() / 2;
  to_share_.clear();
  for (std::size_t i = 0; i < half; ++i) to_share_.push_back(std::move(stack_[i]));
  stack_.erase(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(half));
  scan_.spawn_tasks(scan_.work_.share(to_share_));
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
  if (counts_.directories != 0) node->directories.fetch_add(counts_.directories, std::memory_order_relaxed);
  if (counts_.bytes != 0) scan_.progress_bytes_.add(counts_.bytes);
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
  const int base = directory.anchor ? directory.anchor->fd : scan_.root_fd_;
  const int fd = open_directory_beneath(base, directory.path, directory.identity);
  if (fd < 0) {
    if (!is_vanished_directory_error(-fd)) fail(-fd, "opendir", scan_.full_path(directory));
    return;
  }
  walk::DirectoryListing listing(fd, buffers_);
  counts_for(directory.node).directories += 1;
  std::shared_ptr<Anchor> anchor_for_children;
  found_ = 0;
  std::size_t entries = 0;
  for (;;) {
    const walk::ListingStep step = listing.next();
    if (step.kind == walk::ListingStep::Kind::End) break;
    if (step.kind == walk::ListingStep::Kind::Error) {
      fail(step.error_number, "scandir", scan_.full_path(directory));
      break;
    }
    // A huge directory still notices a cancellation.
    if ((++entries & 4095) == 0 && scan_.stopping()) break;
    examine(directory, listing.fd(), step.name.data(), anchor_for_children);
  }
  if (found_ != 0) scan_.outstanding_.fetch_add(found_, std::memory_order_relaxed);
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
    if (status.st_nlink > 1 && scan_.links_ && !scan_.links_->insert(identity) &&
        settings.hard_links_once) {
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
  if (settings.one_file_system && identity.dev != scan_.root_dev_) return;

  PendingDirectory child{std::string(), directory.anchor, identity, node, depth};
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
