#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "scan/dev_ino_set.h"
#include "scan/du_line_form.h"
#include "scan/path_excluder.h"

namespace dirtally::scan {

// What one streamed walk was asked to do; fixed at its start and read by all its tasks.
struct EntryStreamSettings {
  std::string root;               // raw bytes, no NUL
  std::size_t threads = 1;        // most pool tasks at once, at least 1
  bool report_errors = false;     // false: the first failure in walk order ends the stream
  bool hard_links_once = false;   // a non-directory with several names counts at its first name
  bool one_file_system = false;   // directories of another device are left out, as du -x does
  bool directories_only = false;  // records for directories (and errors) only
  bool follow_links = false;      // links below the root are followed (with hard_links_once,
                                  // each directory once)
  PathExcluder exclude;
  std::size_t depth = SIZE_MAX;  // records for entries at most this deep; totals cover all
  std::shared_ptr<ConcurrentDevInoSet> seen;  // optional, shared with other walks
  // When set, the stream writes du's lines itself and hands over only the records they leave out.
  std::optional<DuLineForm> du_lines;
};

}  // namespace dirtally::scan
