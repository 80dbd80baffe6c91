#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scan/unit_order.h"

namespace dirtally::scan {
namespace {

// A unit of a directory named `name` below `parent` (none for the root), found by `finder` at
// `index` among the units it found.
ListingUnit* make_unit(const ListingUnit* finder, std::shared_ptr<const DirectoryNode> parent,
                       std::uint32_t index, std::uint64_t ino) {
  auto node = std::make_shared<DirectoryNode>();
  node->parent = std::move(parent);
  node->identity = DevIno{1, ino};
  auto* unit = new ListingUnit();
  unit->node = std::move(node);
  if (finder != nullptr) {
    unit->order_key = finder->order_key;
    unit->order_key.push_back(index);
  }
  return unit;
}

std::vector<std::uint64_t> take_all_for_listing(UnitOrder& order) {
  std::vector<std::uint64_t> taken;
  while (ListingUnit* unit = order.take_for_listing(1000, 1000)) {
    taken.push_back(unit->node->identity.ino);
    order.insert_listed(unit, {});
  }
  return taken;
}

// Units found late, by a unit listed early, are listed before the later units found earlier:
// the order is the walk's, whatever order the listings end in.
TEST(EntryStreamUnitOrderTest, UnitsAreListedInWalkOrderWhateverOrderTheListingsEnd) {
  UnitOrder order;
  ListingUnit* root = make_unit(nullptr, nullptr, 0, 1);
  order.start(root);
  ASSERT_EQ(order.take_for_listing(1000, 1000), root);
  ListingUnit* a = make_unit(root, root->node, 0, 2);
  ListingUnit* b = make_unit(root, root->node, 1, 3);
  order.insert_listed(root, {a, b});
  ASSERT_EQ(order.take_for_listing(1000, 1000), a);
  ASSERT_EQ(order.take_for_listing(1000, 1000), b);
  // b's listing ends first; then a's, whose subdirectory comes before b's in the walk.
  ListingUnit* b1 = make_unit(b, b->node, 0, 5);
  order.insert_listed(b, {b1});
  ListingUnit* a1 = make_unit(a, a->node, 0, 4);
  order.insert_listed(a, {a1});
  EXPECT_EQ(take_all_for_listing(order), (std::vector<std::uint64_t>{4, 5}));
  std::vector<std::uint64_t> emitted;
  while (order.first() != nullptr) {
    std::unique_ptr<ListingUnit> unit(order.take_first());
    emitted.push_back(unit->node->identity.ino);
  }
  EXPECT_EQ(emitted, (std::vector<std::uint64_t>{1, 2, 4, 3, 5}));
}

// A directory not entered takes its whole subtree out of the order, listed or not, and nothing
// after it; the window's counts follow.
TEST(EntryStreamUnitOrderTest, DroppingADirectoryTakesOutItsSubtreeOnly) {
  UnitOrder order;
  ListingUnit* root = make_unit(nullptr, nullptr, 0, 1);
  order.start(root);
  ASSERT_EQ(order.take_for_listing(1000, 1000), root);
  ListingUnit* a = make_unit(root, root->node, 0, 2);
  ListingUnit* b = make_unit(root, root->node, 1, 3);
  order.insert_listed(root, {a, b});
  std::unique_ptr<ListingUnit> taken_root(order.take_first());
  ASSERT_EQ(order.take_for_listing(1000, 1000), a);
  ListingUnit* a1 = make_unit(a, a->node, 0, 4);
  ListingUnit* a2 = make_unit(a, a->node, 1, 5);
  a->entries.resize(3);
  order.insert_listed(a, {a1, a2});
  ASSERT_EQ(order.take_for_listing(1000, 1000), a1);  // being listed when a is dropped
  EXPECT_EQ(order.held_entries(), 3u);
  EXPECT_EQ(order.pending(), 2u);

  order.drop_subtree_in(a, a->node.get());
  EXPECT_TRUE(a1->dropped);
  order.forget_dropped_listing();
  delete a1;
  EXPECT_EQ(order.first(), b);
  EXPECT_EQ(order.held_entries(), 0u);
  EXPECT_EQ(order.pending(), 1u);
  EXPECT_EQ(order.busy_units(), 0u);
  EXPECT_EQ(take_all_for_listing(order), (std::vector<std::uint64_t>{3}));
}

}  // namespace
}  // namespace dirtally::scan
