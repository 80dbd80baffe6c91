#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scan/dev_ino_set.h"
#include "scan/path_excluder.h"

namespace dirtally::scan {

// The order of a node's children, and which of them `top` keeps: the largest by a size, ties by
// name bytes; or the listing's order, keeping the largest by disk bytes.
enum class SortOrder : unsigned char { Bytes, ApparentBytes, DiskBytes, Listing };

// What one scan was asked to do; fixed at its start and read by all its workers.
struct ScanSettings {
  std::string root;              // raw bytes, no NUL
  std::size_t threads = 1;       // most pool tasks at once, at least 1
  bool report_errors = false;    // false: the first failure ends the scan
  bool hard_links_once = false;  // count a non-directory with several names once
  bool one_file_system = false;  // do not descend into directories of another device
  PathExcluder exclude;          // matched as du matches, the root included
  std::size_t depth = 0;         // nodes for directories down to this depth below the root
  bool all_entries = false;      // nodes for the other entries too, down to the same depth
  std::size_t top = SIZE_MAX;    // most children kept per node, the rest summed
  SortOrder sort_by = SortOrder::Bytes;
  bool follow_links = false;  // links below the root are followed, every inode counted once
  bool keep_tree = false;     // the report is a FinishedTree (every entry, every depth, no top)
  std::shared_ptr<ConcurrentDevInoSet> seen;  // optional, shared with other scans
};

}  // namespace dirtally::scan
