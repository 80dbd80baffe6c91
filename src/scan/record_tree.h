#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/entry_record.h"
#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"
#include "scan/tally_tree.h"

namespace dirtally::scan {

// A scan's bounded tree made from a streamed walk's records, which come in du's order (each
// directory after its contents), so the tree is whatever that order decides: the same on every
// run at every thread count. Memory: the tree it makes (nodes down to `depth`, at most `top`
// entries kept per directory) and the nodes finished and waiting for their parent's record; never
// the records themselves. Single-threaded: its owner hands it one batch at a time.
class RecordTree {
 public:
  explicit RecordTree(const ScanSettings& settings);

  // Takes a batch's records in order; returns what they add to the counts seen so far, for
  // progress. Throws std::bad_alloc when memory runs out (the tree is then unusable).
  ScanTotals take(const EntryBatch& batch);
  // The records a stream is to give: down to `depth` when other entries are kept, else every
  // directory (deeper ones serve the progress).
  [[nodiscard]] std::size_t stream_depth() const noexcept { return stream_depth_; }
  // Whether the root's record has arrived.
  [[nodiscard]] bool complete() const noexcept { return root_ != nullptr; }
  // The report of a finished walk; `already_seen` leaves the root as `root_kind` with no counts.
  ScanReport report(bool already_seen, EntryKind root_kind);

 private:
  // The finished children of a directory whose own record has not come yet.
  struct Waiting {
    std::vector<std::unique_ptr<TallyNode>> directories;
    std::vector<ScanTotals> directory_totals;  // each one's whole subtree
    std::unique_ptr<KeptEntries> entries;
  };
  void take_record(const EntryBatch& batch, const EntryRecord& record, ScanTotals& progress);
  Waiting& waiting_at(std::size_t depth);
  // How many directories below `depth` could not be opened, since a record there; forgets them.
  std::uint64_t take_unopened_below(std::size_t depth) noexcept;

  const std::size_t depth_;
  const bool all_entries_;
  const std::size_t top_;
  const SortOrder sort_by_;
  const std::string root_path_;
  const std::size_t stream_depth_;
  std::vector<Waiting> waiting_;  // by depth
  std::unique_ptr<TallyNode> root_;
  std::vector<ScanFailure> errors_;
  std::uint64_t next_ordinal_ = 0;  // records in walk order, so siblings in listing order
  bool unopened_next_ = false;      // the next record is of a directory that could not be opened
  // By depth: directories at or below it that could not be opened, which the records above them
  // count as walked and the scan does not.
  std::vector<std::uint64_t> unopened_;
};

}  // namespace dirtally::scan
