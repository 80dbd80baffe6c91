#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "scan/listing_unit.h"

namespace dirtally::scan {

// The units of a streamed walk not yet taken by its emitter, in the order it takes them: a
// depth-first walk in listing order, where the units a listing finds come right after the unit
// that found them (its subdirectories, then the rest of its own listing). Owns them. Also counts
// what is held: the units listed and not yet taken, and their entries, which is what bounds the
// work done ahead of the emitter. Not thread-safe: the stream's lock guards it.
class UnitOrder {
 public:
  UnitOrder() = default;
  ~UnitOrder();
  UnitOrder(const UnitOrder&) = delete;
  UnitOrder& operator=(const UnitOrder&) = delete;

  // Places the first unit; the order must be empty.
  void start(ListingUnit* root) noexcept;
  // Places `found` (in their order) right after `listed`, which becomes Listed. Throws
  // std::bad_alloc, `listed` then still Listing and `found` the caller's.
  void insert_listed(ListingUnit* listed, const std::vector<ListingUnit*>& found);
  // The earliest Pending unit that may be listed now: the first unit, whatever is held, or any
  // other while fewer than `most_units` are listed or being listed and fewer than `most_entries`
  // entries are held. It becomes Listing. Null when none may.
  ListingUnit* take_for_listing(std::size_t most_units, std::size_t most_entries) noexcept;
  // Whether take_for_listing would give a unit, without taking it.
  [[nodiscard]] bool may_list(std::size_t most_units, std::size_t most_entries) const noexcept;
  // Whether listing may start again after the window filled: the first unit is pending, or the
  // window has drained to half its bounds. Tasks are not woken for every place freed.
  [[nodiscard]] bool may_start_listing(std::size_t most_units,
                                       std::size_t most_entries) const noexcept;

  [[nodiscard]] ListingUnit* first() const noexcept { return head_; }
  // Removes the first unit, which must be Listed, and hands it to the caller.
  ListingUnit* take_first() noexcept;
  // Removes the units from `first` on that lie in `directory` (its own units and those of the
  // directories below it, which follow each other in the order); those being listed are marked
  // dropped (their listers delete them), the others are deleted.
  void drop_subtree_in(ListingUnit* first, const DirectoryNode* directory) noexcept;

  [[nodiscard]] std::size_t held_entries() const noexcept { return held_entries_; }
  [[nodiscard]] std::size_t busy_units() const noexcept { return listed_ + listing_; }
  [[nodiscard]] std::size_t pending() const noexcept { return pending_.size(); }
  // The most entries held at once since the start.
  [[nodiscard]] std::size_t peak_held_entries() const noexcept { return peak_held_entries_; }

  // Deletes every unit: the stream is over and no task lists any more.
  void clear() noexcept;

  // A unit marked dropped has come back from its lister: its count goes.
  void forget_dropped_listing() noexcept { --listing_; }

 private:
  void unlink(ListingUnit* unit) noexcept;
  void forget(ListingUnit* unit) noexcept;

  struct EarlierInOrder {
    bool operator()(const ListingUnit* left, const ListingUnit* right) const noexcept;
  };

  ListingUnit* head_ = nullptr;
  ListingUnit* tail_ = nullptr;
  std::set<ListingUnit*, EarlierInOrder> pending_;  // the Pending units, earliest first
  std::size_t listing_ = 0;
  std::size_t listed_ = 0;
  std::size_t held_entries_ = 0;
  std::size_t peak_held_entries_ = 0;
};

}  // namespace dirtally::scan
