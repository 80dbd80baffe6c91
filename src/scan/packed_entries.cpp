/*
 * Packs each entry as a fixed-size record whose name is a slice of one shared string, and keeps
 * running byte sums.
 */
#include "scan/packed_entries.h"

namespace dirtally::scan {

void PackedEntries::add(std::string_view name, EntryKind kind, const ScanTotals& totals,
                        DevIno identity) {
  TreeEntry& record = records_.emplace_back();
  try {
    // The offset is taken before the append: "ab" then "cde" get offsets 0 and 2.
    record.name_offset = names_.size();
    names_ += name;
  } catch (...) {
    // Without this, a failed append would leave a record with no name.
    records_.pop_back();
    throw;
  }
  record.name_length = static_cast<std::uint32_t>(name.size());
  record.kind = kind == EntryKind::Error ? EntryKind::File : kind;
  record.apparent_bytes = saturated_bytes(totals.apparent_bytes);
  record.disk_bytes = saturated_bytes(totals.disk_bytes);
  // Nothing lies below these entries, so own sizes equal the totals.
  record.own_apparent_bytes = record.apparent_bytes;
  record.own_disk_bytes = record.disk_bytes;
  record.identity = identity;
  apparent_bytes_ += record.apparent_bytes;
  disk_bytes_ += record.disk_bytes;
}

void PackedEntries::make_room(std::size_t records, std::size_t name_bytes) noexcept {
  try {
    records_.reserve(records_.size() + records);
    names_.reserve(names_.size() + name_bytes);
  } catch (...) {
    // Only room: without it the tree grows the block when it is made.
  }
}

}  // namespace dirtally::scan
