#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/byte_total.h"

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
};

// One measured directory: the root or, down to the requested depth, a subdirectory, with the
// totals of everything below it. Its children are nodes[first_child, first_child + child_count)
// of the report, sorted largest `bytes` first, ties by name bytes.
struct ScanResultNode {
  std::string name;  // raw bytes; empty for the root
  ScanTotals totals;
  std::size_t first_child = 0;
  std::size_t child_count = 0;
  bool has_children = false;  // false at the depth limit: `children` is then absent, not empty
};

struct ScanReport {
  std::string root_path;              // raw bytes, as given
  std::vector<ScanResultNode> nodes;  // breadth-first, the root first
  bool already_seen = false;
  std::vector<ScanFailure> errors;  // only when errors are reported
};

struct ScanCancelled {};

// How a scan ended: its report, its first failure (errors not reported), or a cancellation.
using ScanOutcome = std::variant<ScanReport, ScanFailure, ScanCancelled>;

}  // namespace dirtally::scan
