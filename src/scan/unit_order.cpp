#include "scan/unit_order.h"

namespace dirtally::scan {
namespace {

bool lies_in(const ListingUnit& unit, const DirectoryNode* directory) noexcept {
  for (const DirectoryNode* node = unit.node.get(); node != nullptr; node = node->parent.get()) {
    if (node == directory) return true;
  }
  return false;
}

}  // namespace

UnitOrder::~UnitOrder() { clear(); }

void UnitOrder::clear() noexcept {
  for (ListingUnit* unit = head_; unit != nullptr;) {
    ListingUnit* next = unit->next;
    delete unit;
    unit = next;
  }
  head_ = tail_ = nullptr;
  pending_ = listing_ = listed_ = held_entries_ = 0;
}

void UnitOrder::start(ListingUnit* root) noexcept {
  head_ = tail_ = root;
  root->previous = root->next = nullptr;
  ++pending_;
}

void UnitOrder::insert_listed(ListingUnit* listed, const std::vector<ListingUnit*>& found) noexcept {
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
  pending_ += found.size();
  listed->state = ListingUnit::State::Listed;
  --listing_;
  ++listed_;
  held_entries_ += listed->entries.size();
  if (held_entries_ > peak_held_entries_) peak_held_entries_ = held_entries_;
}

bool UnitOrder::may_list(std::size_t most_units, std::size_t most_entries) const noexcept {
  if (pending_ == 0) return false;
  if (head_ != nullptr && head_->state == ListingUnit::State::Pending) return true;
  return listed_ + listing_ < most_units && held_entries_ < most_entries;
}

ListingUnit* UnitOrder::take_for_listing(std::size_t most_units,
                                         std::size_t most_entries) noexcept {
  if (!may_list(most_units, most_entries)) return nullptr;
  // Only units listed or being listed stand before the first pending one, and they are few.
  ListingUnit* unit = head_;
  while (unit != nullptr && unit->state != ListingUnit::State::Pending) unit = unit->next;
  if (unit == nullptr) return nullptr;
  unit->state = ListingUnit::State::Listing;
  --pending_;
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
    case ListingUnit::State::Pending:
      --pending_;
      break;
    case ListingUnit::State::Listing:
      // Still counted as listing until its lister brings it back.
      break;
    case ListingUnit::State::Listed:
      --listed_;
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
    ListingUnit* next = unit->next;
    unlink(unit);
    forget(unit);
    if (unit->state == ListingUnit::State::Listing) {
      unit->dropped = true;
    } else {
      delete unit;
    }
    unit = next;
  }
}

}  // namespace dirtally::scan
