#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/entry_record.h"
#include "scan/entry_stream_settings.h"
#include "scan/listing_unit.h"
#include "scan/scan_outcome.h"

namespace dirtally::scan {

// Where the emitter takes its units from: the first unit of the walk's order, once it is listed.
class UnitSource {
 public:
  // The first unit, taken out of the order, if it is listed; null while it is not.
  virtual ListingUnit* take_first_if_listed() = 0;
  // Drops the units at the front of the order that lie in `directory` (a directory not entered).
  virtual void drop_leading(const DirectoryNode* directory) = 0;

 protected:
  ~UnitSource() = default;
};

// Turns the listed units, taken in order, into the records of the stream: depth first in listing
// order, each directory after its contents with the totals of its subtree, the root last. Every
// decision that depends on what came before (a file of several names counted at its first name,
// a directory met again through the seen set, the first failure) is taken here, in that order, so
// the records are the same whatever the timing of the listings. Single-threaded: only the task
// holding the stream's emitter role calls it.
class OrderedEmitter {
 public:
  enum class Step : std::uint8_t { NeedsListing, BatchFull, Done, Failed };
  // A batch is full at `batch_records` records or once its paths and lines hold this many bytes,
  // whichever comes first: a tree deep enough for its paths to be long (thousands of levels)
  // still has batches of bounded size, whose offsets fit their 32 bits and whose lines fit the
  // string they cross to JavaScript as. A record is never cut, so a batch has at least one.
  static constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

  OrderedEmitter(const EntryStreamSettings& settings, std::shared_ptr<ConcurrentDevInoSet> links,
                 std::size_t batch_records);
  ~OrderedEmitter();
  OrderedEmitter(const OrderedEmitter&) = delete;
  OrderedEmitter& operator=(const OrderedEmitter&) = delete;

  // The root is a directory, examined as `root`; its first unit comes from the source.
  void start_with_directory(const ListedEntry& root);
  // The root is not a directory: its one record, and the walk is done.
  void emit_single(const ListedEntry& root);

  // Emits until the batch is full, the next unit is not listed yet, or the walk is over.
  Step run(UnitSource& source);
  [[nodiscard]] bool has_records() const noexcept { return batch_entries_ != 0; }
  EntryBatch take_batch();
  // The failure that made run() answer Failed.
  ScanFailure take_failure() { return std::move(*failure_); }

 private:
  struct Frame {
    std::unique_ptr<ListingUnit> chunk;
    std::size_t index = 0;
    std::size_t path_length = 0;  // path_ of this directory
    std::uint32_t depth = 0;
    EntryTotals totals;
    EntryTotals own;
    EntryTimes times;
    bool open_error_told = false;
  };

  void push_frame(ListingUnit* unit, const ListedEntry& directory, std::uint32_t depth);
  void add_record(EntryKind kind, std::string_view directory, std::string_view name,
                  std::uint32_t depth, const EntryTotals& totals, const EntryTotals& own,
                  const EntryTimes& times);
  // A failure at its place in the walk: a record, or (errors not reported) the end of the walk.
  bool tell_failure(int error_number, const char* syscall, std::string_view directory,
                    std::string_view name, std::uint32_t depth);
  void examine_entry(Frame& frame, const ListedEntry& entry);

  const EntryStreamSettings& settings_;
  std::shared_ptr<ConcurrentDevInoSet> links_;
  const std::size_t batch_records_;
  std::vector<Frame> frames_;
  std::string path_;  // the full path of the directory of the top frame
  std::optional<ListedEntry> root_;
  bool done_ = false;
  EntryBatch batch_;
  std::size_t batch_entries_ = 0;  // records and lines in batch_
  std::string line_path_;          // the path of the entry whose du line is being written
  std::optional<ScanFailure> failure_;
};

}  // namespace dirtally::scan
