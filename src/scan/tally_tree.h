#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/atomic_byte_total.h"
#include "scan/dev_ino_set.h"
#include "scan/scan_outcome.h"

namespace dirtally::scan {

// The tallies of one directory that gets a node of its own (the root, and each directory down to
// the requested depth): what was met below it and not below a deeper node. Any task adds to the
// counters; only the task that lists the directory appends to `children`, and nobody reads them
// before the scan is over.
struct TallyNode {
  explicit TallyNode(std::string node_name, bool gives_children)
      : name(std::move(node_name)), has_children(gives_children) {}
  TallyNode(const TallyNode&) = delete;
  TallyNode& operator=(const TallyNode&) = delete;
  // Iterative: a chain of nodes as deep as the tree must not recurse once per level.
  ~TallyNode();

  std::string name;
  const bool has_children;
  AtomicByteTotal bytes;
  AtomicByteTotal apparent_bytes;
  AtomicByteTotal disk_bytes;
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> directories{0};
  std::vector<std::unique_ptr<TallyNode>> children;
};

// The root, its nodes flattened breadth-first with the totals of whole subtrees, and every node's
// children sorted largest `bytes` first, ties by name bytes. The caller has ended every writer.
std::vector<ScanResultNode> flatten_tally_tree(const TallyNode& root);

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

// A directory met by a listing and not yet walked.
struct PendingDirectory {
  std::string path;                // below `anchor`, or below the root when there is none
  std::shared_ptr<Anchor> anchor;
  DevIno identity;                 // as the listing's fstatat saw it
  TallyNode* node = nullptr;       // the deepest node at or above it: where its counts go
  std::size_t depth = 0;           // below the root
};

}  // namespace dirtally::scan
