#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/ancestor_line.h"
#include "scan/atomic_byte_total.h"
#include "scan/dev_ino_set.h"
#include "scan/kept_entries.h"
#include "scan/packed_entries.h"
#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"

namespace dirtally::scan {

// The newest of some times, raised by any thread without a lock (relaxed, as the counters are).
struct AtomicNewest {
  std::atomic<std::int64_t> value{ScanTimes::kNone};
  void raise(std::int64_t time) noexcept {
    std::int64_t seen = value.load(std::memory_order_relaxed);
    while (time > seen && !value.compare_exchange_weak(seen, time, std::memory_order_relaxed)) {
    }
  }
};

// The counts of a node: the sizes, the entries, and the newest times.
struct AtomicTotals {
  AtomicByteTotal bytes;
  AtomicByteTotal apparent_bytes;
  AtomicByteTotal disk_bytes;
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> directories{0};
  std::atomic<std::uint64_t> inodes{0};
  void add(const ScanTotals& more) noexcept;
  [[nodiscard]] ScanTotals load() const noexcept;
};

// The tallies of one directory that gets a node of its own (the root, and each directory down to
// the requested depth): what was met below it and not below a deeper node, and, apart, what its
// own listing held that is not a directory (with itself: du -S). Any task adds to the counters;
// only the task that lists the directory appends to `children` and `entries` (and the task that
// completes the scan, when no other runs), and nobody reads them before the scan is over.
struct TallyBatch;
struct TallyNode {
  TallyNode(std::string node_name, bool gives_children, std::uint64_t place = 0)
      : name(std::move(node_name)), has_children(gives_children), ordinal(place) {}
  TallyNode(const TallyNode&) = delete;
  TallyNode& operator=(const TallyNode&) = delete;
  // Iterative: a chain of nodes as deep as the tree must not recurse once per level.
  ~TallyNode();

  std::string name;
  const bool has_children;
  const std::uint64_t ordinal;            // its place in its parent's listing
  EntryKind kind = EntryKind::Directory;  // only the root may be another kind
  DevIno identity;                        // set by the task that creates the node
  AtomicTotals totals;
  AtomicTotals own;
  AtomicNewest modified;
  AtomicNewest accessed;
  AtomicNewest changed;
  std::vector<std::unique_ptr<TallyNode>> children;
  std::unique_ptr<KeptEntries> entries;   // the other entries, when every entry is asked for
  std::unique_ptr<PackedEntries> packed;  // instead of `entries`, when the scan keeps its tree
  // A huge directory's names examined a batch at a time by other tasks, in a scan that keeps its
  // tree: what each batch found, in listing order after `children` and `packed` (which hold what
  // its listing task examined before it began sharing).
  std::vector<std::unique_ptr<TallyBatch>> batches;
};

// What the task that examines one batch of a directory's names finds there: the subdirectories'
// nodes and the other entries, packed. The directory's listing task makes it (appending it to the
// node's `batches`) before it shares the batch; only the batch's examiner writes it after that.
struct TallyBatch {
  std::vector<std::unique_ptr<TallyNode>> children;
  PackedEntries packed;
};

// The root, its nodes flattened breadth-first with the totals of whole subtrees, and every node's
// children (its subdirectories' nodes and its kept entries) ranked by `order`, at most `top` of
// them, the others summed into its rest. The caller has ended every writer.
std::vector<ScanResultNode> flatten_tally_tree(const TallyNode& root, SortOrder order,
                                               std::size_t top);

// An open handle on a directory deep in the tree, which the pending directories below it open
// relative to, so that no path handed to the kernel grows with the depth of the tree. Closed when
// the last of them is done; gives its slot back to the scan's count of anchors.
struct Anchor {
  Anchor(int descriptor, std::string path, std::atomic<std::size_t>& slots) noexcept
      : fd(descriptor), path_from_root(std::move(path)), count(slots) {}
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  ~Anchor();

  const int fd;
  const std::string path_from_root;  // for error messages only
  std::atomic<std::size_t>& count;
};

// Names of one big directory, read by the task that lists it and handed to others to examine:
// the directory's open handle (an anchor, so it counts among the scan's anchors) and the names,
// each followed by a NUL. Written by the listing task only, before it is shared.
struct NameBatch {
  std::shared_ptr<Anchor> listed;
  std::string names;
  std::size_t count = 0;
  std::uint64_t first_ordinal = 0;  // the listing place of its first name
  TallyBatch* findings = nullptr;   // where its examiner puts what it finds, if the tree is kept
};

// A directory met by a listing and not yet walked, or, with `names`, a batch of the names of a
// directory being listed, to examine relative to its handle (the other fields then describe that
// directory).
struct PendingDirectory {
  std::string path;  // below `anchor`, or below the root when there is none
  std::shared_ptr<Anchor> anchor;
  DevIno identity;            // as the listing's fstatat saw it
  TallyNode* node = nullptr;  // the deepest node at or above it: where its counts go
  std::size_t depth = 0;      // below the root
  std::shared_ptr<NameBatch> names;
  // The directory it was found in (for a batch: the directory itself) and its place there (for a
  // batch: the place of its first name).
  std::shared_ptr<const AncestorLine> line;
  std::uint64_t ordinal = 0;
};

}  // namespace dirtally::scan
