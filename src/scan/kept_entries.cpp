/*
 * Keeps the best ranked entries in a bounded heap with the worst kept at its front, and folds each
 * entry refused or evicted into one count and sum.
 */
#include "scan/kept_entries.h"

#include <algorithm>
#include <utility>

namespace dirtally::scan {

bool KeptEntries::ranks_before(const KeptEntry& a, const KeptEntry& b) const noexcept {
  return scan::ranks_before(order_, RankedChild{&a.totals, a.name, a.ordinal},
                            RankedChild{&b.totals, b.name, b.ordinal});
}

void KeptEntries::drop(const KeptEntry& entry) noexcept {
  dropped_.count += 1;
  add_totals(dropped_.totals, entry.totals);
}

void KeptEntries::add(KeptEntry entry) {
  if (most_ == 0) {
    drop(entry);
    return;
  }
  // The comparator means "ranks before", so the standard heap, which puts its greatest at the
  // front, holds there the entry that ranks last, and one comparison decides on a newcomer.
  const auto worse = [this](const KeptEntry& a, const KeptEntry& b) { return ranks_before(a, b); };
  if (kept_.size() < most_) {
    kept_.push_back(std::move(entry));
    // Without a limit there is nothing to evict, and no heap to keep.
    if (most_ != SIZE_MAX) std::push_heap(kept_.begin(), kept_.end(), worse);
    return;
  }
  if (!ranks_before(entry, kept_.front())) {
    drop(entry);
    return;
  }
  std::pop_heap(kept_.begin(), kept_.end(), worse);
  drop(kept_.back());
  kept_.back() = std::move(entry);
  std::push_heap(kept_.begin(), kept_.end(), worse);
}

}  // namespace dirtally::scan
