#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "scan/child_ranking.h"
#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"

namespace dirtally::scan {

// An entry that is not a directory, kept as a child of its directory's node.
struct KeptEntry {
  std::string name;  // raw bytes
  EntryKind kind = EntryKind::File;
  ScanTotals totals;
  ScanTimes times;
  std::uint64_t ordinal = 0;
  DevIno identity;
};

// The entries of one directory that are not directories, at most `most` of them: the best ranked
// are kept (a heap whose top is the worst kept), the others only summed. So a directory of ten
// million files costs `most` entries, whatever `top` leaves of its subdirectories. Written by one
// thread at a time (the directory's listing task, then the task that completes the scan).
class KeptEntries {
 public:
  KeptEntries(std::size_t most, SortOrder order) noexcept : most_(most), order_(order) {}

  void add(KeptEntry entry);
  [[nodiscard]] const std::vector<KeptEntry>& kept() const noexcept { return kept_; }
  [[nodiscard]] const ScanRest& dropped() const noexcept { return dropped_; }

 private:
  [[nodiscard]] bool ranks_before(const KeptEntry& a, const KeptEntry& b) const noexcept;
  void drop(const KeptEntry& entry) noexcept;

  std::size_t most_;
  SortOrder order_;
  std::vector<KeptEntry> kept_;
  ScanRest dropped_;
};

}  // namespace dirtally::scan
