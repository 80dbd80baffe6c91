#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/byte_total.h"
#include "common/file_identity.h"
#include "scan/entry_kind.h"

namespace dirtally::scan {

// A failed system call: the error number (positive), the call's name as Node.js names it
// ('opendir', 'scandir', 'lstat', 'stat') and the full path it applied to, as raw bytes.
struct ScanFailure {
  int error_number = 0;
  const char* syscall = "";
  std::string path;
};

struct ScanTotals {
  ByteTotal bytes = 0;           // st_size of regular files
  ByteTotal apparent_bytes = 0;  // st_size of every entry met
  ByteTotal disk_bytes = 0;      // st_blocks * 512 of every entry met
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t inodes = 0;  // entries counted, each file of several names once when so asked
};

// The newest times (nanoseconds since the epoch) of an entry and everything counted below it.
struct ScanTimes {
  static constexpr std::int64_t kNone = INT64_MIN;
  std::int64_t modified = kNone;
  std::int64_t accessed = kNone;
  std::int64_t changed = kNone;
};

// Children a node leaves out (beyond its `top`), summed.
struct ScanRest {
  std::uint64_t count = 0;
  ScanTotals totals;
};

// One measured entry: the root, or down to the requested depth a subdirectory (with the totals
// of everything below it) or, when every entry is asked for, an entry that is not a directory.
// Its children are nodes[first_child, first_child + child_count) of the report, in the order the
// scan was asked for.
struct ScanResultNode {
  std::string name;  // raw bytes; empty for the root
  EntryKind kind = EntryKind::Directory;
  ScanTotals totals;
  ScanTotals own;  // without its subdirectories, as du -S counts
  ScanTimes times;
  std::size_t first_child = 0;
  std::size_t child_count = 0;
  bool has_children = false;  // false at the depth limit: `children` is then absent, not empty
  bool has_rest = false;      // some children were left out and summed into `rest`
  ScanRest rest;
  DevIno identity;  // its device and inode as the scan saw them
};

class FinishedTree;

struct ScanReport {
  std::string root_path;               // raw bytes, as given
  std::vector<ScanResultNode> nodes;   // breadth-first, the root first
  std::shared_ptr<FinishedTree> tree;  // in place of `nodes`, when the settings keep the tree
  bool already_seen = false;
  bool excluded = false;            // an exclude pattern matched the root: every count is 0
  std::vector<ScanFailure> errors;  // only when errors are reported
};

struct ScanCancelled {};

// How a scan ended: its report, its first failure (errors not reported), or a cancellation.
using ScanOutcome = std::variant<ScanReport, ScanFailure, ScanCancelled>;

}  // namespace dirtally::scan
