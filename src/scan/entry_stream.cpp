#include "scan/entry_stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "common/nanoseconds.h"
#include "scan/listing_unit.h"
#include "text/du_time_text.h"

// How a streamed walk is parallel and still in du's order.
//
// The walk is cut into units: a unit is one directory's listing, or a piece of kChunkEntries
// names of a longer one. Listing a unit (opening the directory, reading names, examining each with
// fstatat) is the costly part, and any task may do it; putting the records in order is cheap, and
// one task at a time does it, the one holding the emitter role (ordered_emitter.cpp).
//
// The order: the units are kept in one list in the order the emitter needs them, a depth-first
// walk in listing order (unit_order.cpp). A unit's listing finds its subdirectories (and the unit
// that goes on with its listing); they are put right after it, and that is their place in the
// walk, because everything below a directory comes before the directory's later siblings. A task
// that lists takes the earliest pending unit of the list, so the tasks work just ahead of the
// emitter, at the front of the walk, wherever that is in the tree.
//
// The window: the units listed and not yet taken by the emitter (and those being listed) are at
// most kWindowUnits, holding at most kWindowEntries entries; beyond that no task lists ahead, so
// memory is bounded by the window, not by the tree. The first unit of the list, the one the
// emitter waits for, may always be listed, so the window never blocks the walk.
//
// Backpressure: the emitter hands out batches of kBatchRecords records; once kBatchesInFlight are
// delivered and not acknowledged it stops, the window fills, and the listing stops with it. A
// task with nothing to do ends (no pool thread ever waits on a stream); an acknowledgement, a
// finished listing or a freed place in the window spawns tasks again, under the lock that also
// decides that a task ends, so no work is left without a task. A partial batch goes out when the
// emitter must wait for a listing while the consumer has none in hand, so the first record of a
// walk reaches the consumer without waiting for a full batch.
//
// Determinism: what depends on what came before (a file of several names counted at its first
// name, a directory met again through the seen set, the first failure when errors end the walk)
// is decided by the emitter, in the walk's order. A directory that is its own ancestor is found
// by its lister from the directories above it, which do not depend on timing either.
//
// Safety: as the scan does, every name is examined with fstatat relative to its open directory
// without following links; a directory is opened below the root's handle without passing through
// any link (beneath_open) and checked against the identity its listing saw.
//
// Fairness: a task hands its pool thread back after kSliceNanoseconds and queues itself again.

namespace dirtally::scan {
namespace {

// Whether the root, a file of one name, lies in a directory an earlier walk with the seen set
// walked: that walk counted it, as du counts a file given after its directory. A root that is a
// link (-H, -L) is looked for where the one name of what it leads to lies.
bool met_in_walked_directory(const std::string& root, const struct stat& status,
                             const ConcurrentDevInoSet& seen) {
  if (S_ISDIR(status.st_mode) || status.st_nlink != 1) return false;
  struct stat own;
  if (lstat(root.c_str(), &own) != 0) return false;
  std::string named = root;
  if (S_ISLNK(own.st_mode)) {
    char* resolved = realpath(root.c_str(), nullptr);
    if (resolved == nullptr) return false;
    named = resolved;
    free(resolved);
  }
  const std::size_t slash = named.rfind('/');
  const std::string parent =
      slash == std::string::npos ? std::string(".") : named.substr(0, slash == 0 ? 1 : slash);
  struct stat directory;
  if (stat(parent.c_str(), &directory) != 0) return false;
  return seen.contains(DevIno{static_cast<std::uint64_t>(directory.st_dev),
                              static_cast<std::uint64_t>(directory.st_ino)});
}

}  // namespace

std::shared_ptr<EntryStream> EntryStream::create(EntryStreamSettings settings,
                                                 StreamTaskSpawner spawner, BatchHandler handler,
                                                 Completion completion, AbandonCheck abandoned) {
  return std::shared_ptr<EntryStream>(new EntryStream(std::move(settings), std::move(spawner),
                                                      std::move(handler), std::move(completion),
                                                      std::move(abandoned)));
}

EntryStream::EntryStream(EntryStreamSettings settings, StreamTaskSpawner spawner,
                         BatchHandler handler, Completion completion, AbandonCheck abandoned)
    : settings_(std::move(settings)),
      spawner_(std::move(spawner)),
      abandoned_(std::move(abandoned)),
      handler_(std::move(handler)),
      completion_(std::move(completion)) {}

EntryStream::~EntryStream() {
  if (root_fd_ >= 0) close(root_fd_);
}

bool EntryStream::start() {
  {
    const MutexLock guard(mutex_);
    tasks_ = 1;
  }
  bool spawned = false;
  try {
    spawned = spawner_([self = shared_from_this()] { self->run_slice(); });
  } catch (...) {
    spawned = false;
  }
  if (!spawned) {
    const MutexLock guard(mutex_);
    tasks_ = 0;
  }
  return spawned;
}

void EntryStream::cancel() noexcept {
  cancelled_.store(true, std::memory_order_relaxed);
  finish(ScanCancelled{});
  const MutexLock guard(mutex_);
  release_if_over();
}

void EntryStream::acknowledge_batch() noexcept {
  {
    const MutexLock guard(mutex_);
    if (batches_in_flight_ > 0) --batches_in_flight_;
  }
  spawn_wanted();
}

std::size_t EntryStream::peak_held_entries() const {
  const MutexLock guard(mutex_);
  return order_.peak_held_entries();
}

std::size_t EntryStream::peak_batches_in_flight() const {
  const MutexLock guard(mutex_);
  return peak_batches_in_flight_;
}

void EntryStream::note_out_of_memory() noexcept {
  out_of_memory_.store(true, std::memory_order_relaxed);
}

void EntryStream::finish(EntryStreamEnd end) noexcept {
  over_.store(true, std::memory_order_relaxed);
  const MutexLock guard(delivery_mutex_);
  if (ended_) return;
  ended_ = true;
  Completion completion = std::move(completion_);
  handler_ = BatchHandler{};
  try {
    if (completion) completion(std::move(end));
  } catch (...) {
    // The completion hands the end over; if even that fails, nothing is left to tell.
  }
}

void EntryStream::deliver(EntryBatch batch) {
  {
    const MutexLock guard(mutex_);
    ++batches_in_flight_;
    peak_batches_in_flight_ = std::max(peak_batches_in_flight_, batches_in_flight_);
  }
  const MutexLock guard(delivery_mutex_);
  if (ended_) return;
  handler_(std::move(batch));
}

bool EntryStream::prepare_root() {
  const std::string& root = settings_.root;
  // The process's zone may have changed since the last walk wrote a time.
  if (settings_.du_lines && settings_.du_lines->time != DuTime::None) {
    text::forget_kept_time_texts();
  }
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
    // Nothing can be measured: this fails the stream whether errors are reported or not.
    finish(ScanFailure{error, "stat", root});
    return false;
  }
  if (!settings_.exclude.empty() &&
      settings_.exclude.excludes(du_root_as_matched(root), cancelled_)) {
    close(fd);
    finish(EntryStreamCompleted{});
    return false;
  }
  const ListedEntry root_entry = entry_of_status(status);
  if (settings_.seen && (!settings_.seen->insert(root_entry.identity) ||
                         met_in_walked_directory(root, status, *settings_.seen))) {
    close(fd);
    finish(EntryStreamCompleted{true});
    return false;
  }
  std::shared_ptr<ConcurrentDevInoSet> links = settings_.seen;
  if (!links && (settings_.hard_links_once || settings_.follow_links)) {
    links = std::make_shared<ConcurrentDevInoSet>();
  }
  // Following links with every inode once, a directory is walked once however many ways lead
  // to it, the root too.
  if (settings_.follow_links && !settings_.seen) links->insert(root_entry.identity);
  emitter_ = std::make_unique<OrderedEmitter>(settings_, std::move(links), kBatchRecords);
  const MutexLock guard(mutex_);
  if (!S_ISDIR(status.st_mode)) {
    close(fd);
    emitter_->emit_single(root_entry);
  } else {
    auto node = std::make_shared<DirectoryNode>();
    node->identity = root_entry.identity;
    auto unit = std::make_unique<ListingUnit>();
    unit->node = std::move(node);
    order_.start(unit.release());
    if (open_error != 0) {
      close(fd);
      ListingUnit* failed = order_.take_for_listing(1, 1);
      failed->open_error = open_error;
      order_.insert_listed(failed, std::vector<ListingUnit*>());
    } else {
      root_fd_ = fd;
      context_ = ListingContext{fd,
                                root_entry.identity.dev,
                                settings_.one_file_system,
                                settings_.follow_links,
                                &settings_.exclude,
                                du_root_base(root),
                                &cancelled_,
                                kChunkEntries};
    }
    emitter_->start_with_directory(root_entry);
  }
  emitter_started_ = true;
  return true;
}

bool EntryStream::emitter_runnable() const {
  if (over_.load(std::memory_order_relaxed) || emitter_busy_ || !emitter_started_) return false;
  if (batches_in_flight_ >= kBatchesInFlight) return false;
  if (!emitter_waits_for_listing_) return true;
  const ListingUnit* first = order_.first();
  return first != nullptr && first->state == ListingUnit::State::Listed;
}

std::size_t EntryStream::wanted_tasks() const {
  if (over_.load(std::memory_order_relaxed)) return 0;
  std::size_t wanted = emitter_runnable() ? 1 : 0;
  if (order_.may_start_listing(kWindowUnits, kWindowEntries)) {
    const std::size_t busy = std::min(order_.busy_units(), kWindowUnits);
    wanted += std::max<std::size_t>(1, std::min(order_.pending(), kWindowUnits - busy));
  }
  return std::min(wanted, settings_.threads);
}

std::size_t EntryStream::claim_wanted_tasks() {
  const std::size_t wanted = wanted_tasks();
  const std::size_t more = wanted > tasks_ ? wanted - tasks_ : 0;
  tasks_ += more;
  return more;
}

void EntryStream::spawn_wanted() {
  std::size_t more = 0;
  {
    const MutexLock guard(mutex_);
    more = claim_wanted_tasks();
  }
  spawn_claimed(more);
}

void EntryStream::spawn_claimed(std::size_t more) {
  for (std::size_t i = 0; i < more; ++i) {
    bool spawned = false;
    try {
      spawned = spawner_([self = shared_from_this()] { self->run_slice(); });
    } catch (...) {
      spawned = false;
    }
    if (!spawned) end_task();
  }
}

bool EntryStream::end_task_if_idle() {
  const MutexLock guard(mutex_);
  if (!over_.load(std::memory_order_relaxed) &&
      (emitter_runnable() || order_.may_list(kWindowUnits, kWindowEntries))) {
    return false;
  }
  --tasks_;
  release_if_over();
  return true;
}

void EntryStream::end_task() {
  const MutexLock guard(mutex_);
  --tasks_;
  release_if_over();
}

void EntryStream::release_if_over() {
  // The units, the emitter and the root's handle go as soon as the end is handed over and no task
  // still lists; whoever holds the stream afterwards holds an empty shell.
  if (!over_.load(std::memory_order_relaxed) || tasks_ != 0 || released_) return;
  released_ = true;
  order_.clear();
  emitter_.reset();
  if (root_fd_ >= 0) {
    close(root_fd_);
    root_fd_ = -1;
  }
}

ListingUnit* EntryStream::take_first_if_listed() {
  ListingUnit* unit = nullptr;
  std::size_t more = 0;
  {
    const MutexLock guard(mutex_);
    ListingUnit* first = order_.first();
    if (first == nullptr || first->state != ListingUnit::State::Listed) return nullptr;
    unit = order_.take_first();
    // Its place in the window is free: a task may list further ahead.
    more = claim_wanted_tasks();
  }
  spawn_claimed(more);
  return unit;
}

void EntryStream::drop_leading(const DirectoryNode* directory) {
  const MutexLock guard(mutex_);
  ListingUnit* first = order_.first();
  if (first != nullptr) order_.drop_subtree_in(first, directory);
}

bool EntryStream::emit(std::int64_t deadline) {
  {
    const MutexLock guard(mutex_);
    if (!emitter_runnable()) return false;
    emitter_busy_ = true;
    emitter_waits_for_listing_ = false;
  }
  for (;;) {
    OrderedEmitter::Step step = OrderedEmitter::Step::Failed;
    bool no_memory = false;
    try {
      step = emitter_->run(*this);
      // A full batch goes out, and so does the last; a partial one only when the emitter must
      // wait and the consumer has nothing in hand.
      bool hand_out = emitter_->has_records();
      if (step == OrderedEmitter::Step::NeedsListing && hand_out) {
        const MutexLock guard(mutex_);
        hand_out = batches_in_flight_ == 0;
      }
      if (hand_out) deliver(emitter_->take_batch());
    } catch (...) {
      no_memory = true;
    }
    if (no_memory) {
      note_out_of_memory();
      finish(ScanFailure{ENOMEM, "scandir", std::string()});
    } else if (step == OrderedEmitter::Step::Done) {
      finish(EntryStreamCompleted{});
    } else if (step == OrderedEmitter::Step::Failed) {
      finish(emitter_->take_failure());
    }
    const MutexLock guard(mutex_);
    const bool go_on = step == OrderedEmitter::Step::BatchFull && !no_memory &&
                       batches_in_flight_ < kBatchesInFlight && monotonic_nanoseconds() < deadline;
    if (go_on) continue;
    emitter_waits_for_listing_ = step == OrderedEmitter::Step::NeedsListing;
    emitter_busy_ = false;
    return true;
  }
}

bool EntryStream::list_until(std::int64_t deadline) {
  ListingUnit* unit = nullptr;
  {
    const MutexLock guard(mutex_);
    if (over_.load(std::memory_order_relaxed)) return false;
    unit = order_.take_for_listing(kWindowUnits, kWindowEntries);
  }
  if (unit == nullptr) return false;
  std::vector<ListingUnit*> found;
  while (unit != nullptr) {
    found.clear();
    bool listed = true;
    try {
      list_unit(*unit, context_, found);
    } catch (...) {
      listed = false;
      note_out_of_memory();
    }
    std::size_t more = 0;
    {
      // One hold of the lock puts the listing in its place and takes the next unit, unless the
      // emitter may run and nobody runs it: then this task goes to run it.
      const MutexLock guard(mutex_);
      if (listed && !unit->dropped) {
        try {
          order_.insert_listed(unit, found);
        } catch (...) {
          listed = false;
          note_out_of_memory();
        }
      }
      if (unit->dropped || !listed) {
        for (ListingUnit* child : found) delete child;
        if (unit->dropped) {
          order_.forget_dropped_listing();
          delete unit;
        }
        // A unit that failed stays in the order, Listing, until the stream's end deletes it.
      }
      unit = nullptr;
      if (!over_.load(std::memory_order_relaxed) && !emitter_runnable() &&
          monotonic_nanoseconds() < deadline) {
        unit = order_.take_for_listing(kWindowUnits, kWindowEntries);
      }
      more = claim_wanted_tasks();
    }
    spawn_claimed(more);
  }
  return true;
}

void EntryStream::run_slice() noexcept {
  try {
    if (!started_.exchange(true, std::memory_order_relaxed)) {
      bool go_on = false;
      try {
        go_on = prepare_root();
      } catch (...) {
        note_out_of_memory();
      }
      if (!go_on && !out_of_memory_.load(std::memory_order_relaxed)) {
        end_task();
        return;
      }
    }
    if (abandoned_ && abandoned_()) cancelled_.store(true, std::memory_order_relaxed);
    const std::int64_t deadline = monotonic_nanoseconds() + kSliceNanoseconds;
    for (;;) {
      if (out_of_memory_.load(std::memory_order_relaxed)) {
        finish(ScanFailure{ENOMEM, "scandir", std::string()});
      } else if (cancelled_.load(std::memory_order_relaxed)) {
        finish(ScanCancelled{});
      }
      if (over_.load(std::memory_order_relaxed)) {
        end_task();
        return;
      }
      bool progressed = emit(deadline);
      progressed = list_until(deadline) || progressed;
      if (!progressed && end_task_if_idle()) return;
      if (monotonic_nanoseconds() >= deadline) {
        // The end of the slice: the task goes to the back of the pool's queue.
        bool spawned = false;
        try {
          spawned = spawner_([self = shared_from_this()] { self->run_slice(); });
        } catch (...) {
          spawned = false;
        }
        if (!spawned) end_task();
        return;
      }
    }
  } catch (...) {
    note_out_of_memory();
    try {
      finish(ScanFailure{ENOMEM, "scandir", std::string()});
      end_task();
    } catch (...) {
      // Its lock could not be taken; the count of tasks only limits how many more are spawned.
    }
  }
}

}  // namespace dirtally::scan
