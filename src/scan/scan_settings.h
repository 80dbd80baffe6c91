#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "scan/dev_ino_set.h"
#include "scan/name_excluder.h"

namespace dirtally::scan {

// What one scan was asked to do; fixed at its start and read by all its workers.
struct ScanSettings {
  std::string root;                 // raw bytes, no NUL
  std::size_t threads = 1;          // most pool tasks at once, at least 1
  bool report_errors = false;       // false: the first failure ends the scan
  bool hard_links_once = false;     // count a non-directory with several names once
  bool one_file_system = false;     // do not descend into directories of another device
  NameExcluder exclude;
  std::size_t depth = 0;            // nodes for directories down to this depth below the root
  std::shared_ptr<ConcurrentDevInoSet> seen;  // optional, shared with other scans
};

}  // namespace dirtally::scan
