/*
 * Keeps the units of a walk in a linked list in emission order, with the Pending ones also in a
 * set sorted by order key. Listers take the earliest Pending unit and bring back what they found,
 * which is spliced in behind it, while the emitter takes units off the head. The counts of listed
 * units, units being listed and held entries move with each change of state, and they limit how
 * far listing runs ahead.
 */
#include "scan/unit_order.h"

#include <algorithm>

namespace dirtally::scan {
namespace {

// Climbs the parent links, so a unit of the directory itself counts as well as one at any depth
// below it.
bool lies_in(const ListingUnit& unit, const DirectoryNode* directory) noexcept {
  for (const DirectoryNode* node = unit.node.get(); node != nullptr; node = node->parent.get()) {
    if (node == directory) return true;
  }
  return false;
}

}  // namespace

bool UnitOrder::EarlierInOrder::operator()(const ListingUnit* left,
                                           const ListingUnit* right) const noexcept {
  return std::lexicographical_compare(left->order_key.begin(), left->order_key.end(),
                                      right->order_key.begin(), right->order_key.end());
}

UnitOrder::~UnitOrder() { clear(); }

void UnitOrder::clear() noexcept {
  for (ListingUnit* unit = head_; unit != nullptr;) {
    ListingUnit* next = unit->next;
    delete unit;
    unit = next;
  }
  head_ = tail_ = nullptr;
  pending_.clear();
  listing_ = listed_ = held_entries_ = 0;
}

void UnitOrder::start(ListingUnit* root) noexcept {
  head_ = tail_ = root;
  root->previous = root->next = nullptr;
  pending_.insert(root);
}

void UnitOrder::insert_listed(ListingUnit* listed, const std::vector<ListingUnit*>& found) {
  std::size_t added = 0;
  try {
    // The set inserts are the only step that can throw, so they come first: on failure they are
    // undone and the list, states and counts are still untouched.
    for (; added < found.size(); ++added) pending_.insert(found[added]);
  } catch (...) {
    while (added > 0) pending_.erase(found[--added]);
    throw;
  }
  // With X after `listed` and a, b found, the list becomes listed, a, b, X.
  ListingUnit* after = listed;
  for (ListingUnit* unit : found) {
    unit->previous = after;
    unit->next = after->next;
    if (after->next != nullptr) {
      after->next->previous = unit;
    } else {
      tail_ = unit;
    }
    after->next = unit;
    after = unit;
  }
  listed->state = ListingUnit::State::Listed;
  --listing_;
  ++listed_;
  held_entries_ += listed->entries.size();
  if (held_entries_ > peak_held_entries_) peak_held_entries_ = held_entries_;
}

bool UnitOrder::may_list(std::size_t most_units, std::size_t most_entries) const noexcept {
  if (pending_.empty()) return false;
  // The emitter can't pass a Pending head, so the head is let through even when the window is
  // full; otherwise neither side could go on.
  if (head_ != nullptr && head_->state == ListingUnit::State::Pending) return true;
  return listed_ + listing_ < most_units && held_entries_ < most_entries;
}

bool UnitOrder::may_start_listing(std::size_t most_units, std::size_t most_entries) const noexcept {
  if (pending_.empty()) return false;
  if (head_ != nullptr && head_->state == ListingUnit::State::Pending) return true;
  // With most_units 8, may_list stops at 8 busy units and this turns true again only at 4 or
  // fewer.
  return listed_ + listing_ <= most_units / 2 && held_entries_ <= most_entries / 2;
}

ListingUnit* UnitOrder::take_for_listing(std::size_t most_units,
                                         std::size_t most_entries) noexcept {
  if (!may_list(most_units, most_entries)) return nullptr;
  // The head's exemption in may_list relies on the keys sorting as the list is linked, so that a
  // Pending head is also the set's first.
  ListingUnit* unit = *pending_.begin();
  pending_.erase(pending_.begin());
  unit->state = ListingUnit::State::Listing;
  ++listing_;
  return unit;
}

void UnitOrder::unlink(ListingUnit* unit) noexcept {
  if (unit->previous != nullptr) {
    unit->previous->next = unit->next;
  } else {
    head_ = unit->next;
  }
  if (unit->next != nullptr) {
    unit->next->previous = unit->previous;
  } else {
    tail_ = unit->previous;
  }
  unit->previous = unit->next = nullptr;
}

void UnitOrder::forget(ListingUnit* unit) noexcept {
  switch (unit->state) {
    // The set finds the unit through its order key, so this must run before the unit is deleted.
    case ListingUnit::State::Pending: pending_.erase(unit); break;
    case ListingUnit::State::Listing:
      // Still counted as listing until its lister brings it back.
      break;
    case ListingUnit::State::Listed:
      --listed_;
      // Takes off what insert_listed added, so a Listed unit's entries must not change in number
      // while it is held here.
      held_entries_ -= unit->entries.size();
      break;
  }
}

ListingUnit* UnitOrder::take_first() noexcept {
  ListingUnit* unit = head_;
  unlink(unit);
  forget(unit);
  return unit;
}

void UnitOrder::drop_subtree_in(ListingUnit* first, const DirectoryNode* directory) noexcept {
  ListingUnit* unit = first;
  while (unit != nullptr && lies_in(*unit, directory)) {
    // Read before unlink, which clears the unit's links.
    ListingUnit* next = unit->next;
    unlink(unit);
    forget(unit);
    if (unit->state == ListingUnit::State::Listing) {
      // Its lister still uses the unit, so it leaves the list but stays allocated, and listing_
      // counts it until forget_dropped_listing.
      unit->dropped = true;
    } else {
      delete unit;
    }
    unit = next;
  }
}

}  // namespace dirtally::scan
