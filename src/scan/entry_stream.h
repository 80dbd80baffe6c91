#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "common/mutex.h"
#include "common/unique_function.h"
#include "scan/entry_record.h"
#include "scan/entry_stream_settings.h"
#include "scan/ordered_emitter.h"
#include "scan/scan_outcome.h"
#include "scan/unit_order.h"

namespace dirtally::scan {

// The stream delivered everything; `already_seen`: its root was met before through the seen set,
// and nothing was delivered.
struct EntryStreamCompleted {
  bool already_seen = false;
};

// How a stream ended: completed, its first failure (errors not reported), or cancelled.
using EntryStreamEnd = std::variant<EntryStreamCompleted, ScanFailure, ScanCancelled>;

// Puts a task on a pool; false when the pool takes no more tasks (the process is exiting).
using StreamTaskSpawner = std::function<bool(UniqueFunction<void()>)>;

// Every entry of a tree, in du's order, delivered in batches by up to `threads` pool tasks at
// once. Made and started on any thread; its tasks then run on the pool. The handler gets the
// batches in order and the completion gets the end, once, after the last batch; both run on a
// pool thread (the completion, after a cancellation that finds no task, on the cancelling
// thread), never two at once. `cancel` and `acknowledge_batch` may be called from any thread.
// Owned jointly (shared_ptr) by its queued tasks and its callers; it holds no Node-API object.
//
// Bounds, whatever the size of the tree: at most kBatchesInFlight batches (of at most
// kBatchRecords records each) delivered and not acknowledged, plus the one being filled; listing
// entries held ahead of the emitter under kWindowEntries + threads * kChunkEntries (the window,
// and the chunks being listed when it filled), in at most kWindowUnits units, plus one chunk per
// directory the emitter is in. Descriptors: the root, one listing and one hop per task, and one
// per directory longer than kChunkEntries whose listing is read part-way: those of the directories
// the emitter is in, and at most kWindowEntries / kChunkEntries + threads in the window.
class EntryStream final : public std::enable_shared_from_this<EntryStream>, private UnitSource {
 public:
  using BatchHandler = UniqueFunction<void(EntryBatch)>;
  using Completion = UniqueFunction<void(EntryStreamEnd)>;
  // Checked at the start of each slice; true cancels (whoever waits for the stream has gone).
  using AbandonCheck = std::function<bool()>;

  static constexpr std::size_t kChunkEntries = 2048;
  static constexpr std::size_t kWindowUnits = 4096;
  static constexpr std::size_t kWindowEntries = 16384;
  static constexpr std::size_t kBatchRecords = 1024;
  static constexpr std::size_t kBatchesInFlight = 4;
  static constexpr std::int64_t kSliceNanoseconds = 2'000'000;

  static std::shared_ptr<EntryStream> create(EntryStreamSettings settings,
                                             StreamTaskSpawner spawner, BatchHandler handler,
                                             Completion completion, AbandonCheck abandoned = {});
  ~EntryStream();
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;

  // Spawns the first task; false if the pool refused it (nothing is then ever delivered).
  bool start();
  // Ends the stream as cancelled at once: no batch is delivered after this returns but the ones
  // already being handed over, and the completion follows soon.
  void cancel() noexcept;
  // The consumer has taken one delivered batch: the emitter may deliver another.
  void acknowledge_batch() noexcept;

  // The most listing entries held ahead of the emitter at once, so far (the window's fill).
  [[nodiscard]] std::size_t peak_held_entries() const EXCLUDES(mutex_);
  // The most batches delivered and not acknowledged at once, so far.
  [[nodiscard]] std::size_t peak_batches_in_flight() const EXCLUDES(mutex_);

 private:
  EntryStream(EntryStreamSettings settings, StreamTaskSpawner spawner, BatchHandler handler,
              Completion completion, AbandonCheck abandoned);

  void run_slice() noexcept;
  // Opens and examines the root; false when the stream is already over.
  bool prepare_root();
  // Runs the emitter while it can; returns whether it did anything.
  bool emit(std::int64_t deadline);
  // Lists units while one may be listed, the emitter is not waiting for a task, and the slice
  // lasts; returns whether it listed any.
  bool list_until(std::int64_t deadline);
  void deliver(EntryBatch batch);
  void finish(EntryStreamEnd end) noexcept;
  void note_out_of_memory() noexcept;

  [[nodiscard]] bool emitter_runnable() const REQUIRES(mutex_);
  [[nodiscard]] std::size_t wanted_tasks() const REQUIRES(mutex_);
  // Counts the tasks the work wants beyond those running, as running; the caller spawns them.
  std::size_t claim_wanted_tasks() REQUIRES(mutex_);
  void spawn_claimed(std::size_t count);
  // Spawns tasks while fewer run than the work wants.
  void spawn_wanted() EXCLUDES(mutex_);
  // Ends the calling task if there is nothing for it to do; returns whether it ended.
  bool end_task_if_idle() EXCLUDES(mutex_);
  void end_task() EXCLUDES(mutex_);
  void release_if_over() REQUIRES(mutex_);

  ListingUnit* take_first_if_listed() override EXCLUDES(mutex_);
  void drop_leading(const DirectoryNode* directory) override EXCLUDES(mutex_);

  const EntryStreamSettings settings_;
  StreamTaskSpawner spawner_;
  AbandonCheck abandoned_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> out_of_memory_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> over_{false};  // the end is handed over (or being handed over)

  // Written by the first slice before any other task lists; read by the tasks that list.
  int root_fd_ = -1;
  ListingContext context_;

  mutable Mutex mutex_;
  UnitOrder order_ GUARDED_BY(mutex_);
  std::size_t tasks_ GUARDED_BY(mutex_) = 0;
  bool emitter_busy_ GUARDED_BY(mutex_) = false;
  bool emitter_waits_for_listing_ GUARDED_BY(mutex_) = false;
  bool emitter_started_ GUARDED_BY(mutex_) = false;
  std::size_t batches_in_flight_ GUARDED_BY(mutex_) = 0;
  std::size_t peak_batches_in_flight_ GUARDED_BY(mutex_) = 0;
  bool released_ GUARDED_BY(mutex_) = false;

  // Only the task holding the emitter role (emitter_busy_) touches it.
  std::unique_ptr<OrderedEmitter> emitter_;

  // Hand-overs to the consumer, one at a time and none after the end.
  Mutex delivery_mutex_;
  BatchHandler handler_ GUARDED_BY(delivery_mutex_);
  Completion completion_ GUARDED_BY(delivery_mutex_);
  bool ended_ GUARDED_BY(delivery_mutex_) = false;
};

}  // namespace dirtally::scan
