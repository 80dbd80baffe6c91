#pragma once

#include <cstdint>
#include <string_view>

#include "scan/scan_outcome.h"
#include "scan/scan_settings.h"

namespace dirtally::scan {

// A child as it is ranked among its siblings: which of them `top` keeps, and their order.
struct RankedChild {
  const ScanTotals* totals;
  std::string_view name;
  std::uint64_t ordinal;  // its place in the listing
};

// Whether `a` ranks before `b` for keeping: the larger by the order's size first (disk bytes for
// the listing order), ties by name bytes (by listing place for the listing order). A strict
// order: siblings never tie, so what is kept does not depend on the order children arrive in.
inline bool ranks_before(SortOrder order, const RankedChild& a, const RankedChild& b) noexcept {
  const auto size = [order](const ScanTotals& totals) {
    switch (order) {
      case SortOrder::Bytes: return totals.bytes;
      case SortOrder::ApparentBytes: return totals.apparent_bytes;
      case SortOrder::DiskBytes:
      case SortOrder::Listing: break;
    }
    return totals.disk_bytes;
  };
  const ByteTotal a_size = size(*a.totals);
  const ByteTotal b_size = size(*b.totals);
  if (a_size != b_size) return a_size > b_size;
  if (order == SortOrder::Listing) return a.ordinal < b.ordinal;
  return a.name < b.name;
}

inline void add_totals(ScanTotals& into, const ScanTotals& more) noexcept {
  into.bytes += more.bytes;
  into.apparent_bytes += more.apparent_bytes;
  into.disk_bytes += more.disk_bytes;
  into.files += more.files;
  into.directories += more.directories;
  into.inodes += more.inodes;
}

inline void add_newest(ScanTimes& into, const ScanTimes& more) noexcept {
  if (more.modified > into.modified) into.modified = more.modified;
  if (more.accessed > into.accessed) into.accessed = more.accessed;
  if (more.changed > into.changed) into.changed = more.changed;
}

}  // namespace dirtally::scan
