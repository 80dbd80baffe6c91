#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_total.h"
#include "common/file_identity.h"
#include "scan/entry_kind.h"
#include "scan/finished_tree.h"
#include "scan/scan_outcome.h"

namespace dirtally::scan {

// The entries of one directory that are not directories, for a scan that keeps its tree: each
// packed as the finished tree's record when it is met, its name in an arena of the directory's
// own (offsets from its start). So the tasks that list the directories make the bulk of the tree
// in parallel, and the finished tree only copies blocks. Written by one thread at a time (the
// directory's listing task, then the task that completes the scan); read when the scan is over.
class PackedEntries {
 public:
  void add(std::string_view name, EntryKind kind, const ScanTotals& totals, DevIno identity);

  // Room for `records` more records and `name_bytes` more bytes of names, as far as memory
  // allows: what the finished tree appends to the block it takes these over as.
  void make_room(std::size_t records, std::size_t name_bytes) noexcept;

  [[nodiscard]] const std::vector<TreeEntry>& records() const noexcept { return records_; }
  // The records and their names, moved out: what is left holds none.
  [[nodiscard]] std::vector<TreeEntry> take_records() noexcept { return std::move(records_); }
  [[nodiscard]] std::string take_names() noexcept { return std::move(names_); }
  [[nodiscard]] const std::string& names() const noexcept { return names_; }
  // The sums of the records' sizes (each saturated as its record has it).
  [[nodiscard]] ByteTotal apparent_bytes() const noexcept { return apparent_bytes_; }
  [[nodiscard]] ByteTotal disk_bytes() const noexcept { return disk_bytes_; }

 private:
  std::vector<TreeEntry> records_;
  std::string names_;
  ByteTotal apparent_bytes_ = 0;
  ByteTotal disk_bytes_ = 0;
};

}  // namespace dirtally::scan
