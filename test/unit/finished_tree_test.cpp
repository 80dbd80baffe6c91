#include "scan/finished_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dirtally::scan {
namespace {

ScanResultNode node(std::string name, EntryKind kind, std::uint64_t apparent, std::uint64_t disk,
                    DevIno identity) {
  ScanResultNode made;
  made.name = std::move(name);
  made.kind = kind;
  made.totals.apparent_bytes = apparent;
  made.totals.disk_bytes = disk;
  made.own = made.totals;
  made.identity = identity;
  made.has_children = kind == EntryKind::Directory;
  return made;
}

// root/ (own 10 / 100, with its files)
//   big/      (dir, own 4 / 4000 with f1, total 4 + 5 = 9 / 4000 + 5000)
//   "a"       file 1 / 3000
//   "\xff"    file 2 / 3000 (the same disk usage as "a": ties go by name bytes, unsigned)
//     big/f1  file 3 / 3000
//     big/sub/ (dir, 5 / 5000, empty)
ScanReport sample_report() {
  ScanReport report;
  report.root_path = "/some/root";
  ScanResultNode root =
      node("", EntryKind::Directory, 10 + 1 + 2 + 4 + 5, 100 + 3000 + 3000 + 9000, {1, 100});
  root.own.apparent_bytes = 10 + 1 + 2;
  root.own.disk_bytes = 100 + 3000 + 3000;
  root.first_child = 1;
  root.child_count = 3;
  ScanResultNode big = node("big", EntryKind::Directory, 4 + 5, 4000 + 5000, {1, 101});
  big.own.apparent_bytes = 4;
  big.own.disk_bytes = 4000;
  big.first_child = 4;
  big.child_count = 2;
  report.nodes.push_back(std::move(root));
  report.nodes.push_back(std::move(big));
  report.nodes.push_back(node("a", EntryKind::File, 1, 3000, {1, 102}));
  report.nodes.push_back(node("\xff", EntryKind::Symlink, 2, 3000, {1, 103}));
  ScanResultNode f1 = node("f1", EntryKind::File, 3, 3000, {1, 104});
  report.nodes.push_back(std::move(f1));
  ScanResultNode sub = node("sub", EntryKind::Directory, 5, 5000, {1, 105});
  sub.first_child = 6;
  report.nodes.push_back(std::move(sub));
  report.errors.push_back(ScanFailure{13, "scandir", "/some/root/x"});
  return report;
}

std::vector<std::string> names_in(FinishedTree& tree, std::size_t index, TreeOrder order) {
  std::vector<std::string> names;
  const TreeEntry& directory = tree.entry(index);
  for (const std::uint32_t position : tree.children_in(index, order))
    names.emplace_back(tree.name(tree.entry(directory.first_child + position)));
  return names;
}

TEST(FinishedTreeTest, KeepsEachEntrysValuesNamesAndIdentity) {
  ScanReport report = sample_report();
  FinishedTree tree = FinishedTree::from_report(report);
  EXPECT_TRUE(report.nodes.empty());
  ASSERT_EQ(report.errors.size(), 1U);  // the errors stay with the report
  ASSERT_EQ(tree.size(), 6U);
  const TreeEntry& root = tree.entry(0);
  EXPECT_EQ(tree.name(root), "/some/root");
  EXPECT_EQ(root.items, 6U);
  // The root's own counts less its files: the directory alone.
  EXPECT_EQ(root.own_apparent_bytes, 10U);
  EXPECT_EQ(root.own_disk_bytes, 100U);
  EXPECT_EQ(root.apparent_bytes, 22U);
  const TreeEntry& big = tree.entry(1);
  EXPECT_EQ(tree.name(big), "big");
  EXPECT_EQ(big.items, 3U);
  EXPECT_EQ(big.own_disk_bytes, 1000U);
  EXPECT_TRUE(big.has_children);
  EXPECT_EQ(big.identity, (DevIno{1, 101}));
  const TreeEntry& link = tree.entry(3);
  EXPECT_EQ(tree.name(link), "\xff");
  EXPECT_EQ(link.kind, EntryKind::Symlink);
  EXPECT_FALSE(link.has_children);
  EXPECT_EQ(link.items, 1U);
  EXPECT_EQ(link.own_apparent_bytes, 2U);
  EXPECT_EQ(tree.entry(5).child_count, 0U);
  EXPECT_GE(tree.memory_bytes(), 6 * sizeof(TreeEntry) + 21);
}

TEST(FinishedTreeTest, OrdersChildrenLargestFirstTiesByNameBytes) {
  ScanReport report = sample_report();
  FinishedTree tree = FinishedTree::from_report(report);
  struct Case {
    TreeOrder order;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {TreeOrder::DiskBytes, {"big", "a", "\xff"}},
      {TreeOrder::ApparentBytes, {"big", "\xff", "a"}},
      {TreeOrder::Items, {"big", "a", "\xff"}},
      {TreeOrder::Name, {"a", "big", "\xff"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_in(tree, 0, c.order), c.names) << static_cast<int>(c.order);
  }
  EXPECT_EQ(names_in(tree, 1, TreeOrder::DiskBytes), (std::vector<std::string>{"sub", "f1"}));
  EXPECT_TRUE(tree.children_in(5, TreeOrder::Name).empty());
}

TEST(FinishedTreeTest, AnOrderDroppedFromTheCacheIsMadeAgainTheSame) {
  ScanReport report = sample_report();
  FinishedTree tree = FinishedTree::from_report(report);
  const std::vector<std::string> first = names_in(tree, 0, TreeOrder::Name);
  // More directory-and-order pairs than the cache keeps.
  for (std::size_t round = 0; round < FinishedTree::kCachedOrders; ++round) {
    for (const std::size_t index : {std::size_t{1}, std::size_t{5}}) {
      for (const TreeOrder order :
           {TreeOrder::DiskBytes, TreeOrder::ApparentBytes, TreeOrder::Items}) {
        static_cast<void>(tree.children_in(index, order));
      }
    }
  }
  EXPECT_EQ(names_in(tree, 0, TreeOrder::Name), first);
}

TEST(FinishedTreeTest, SizesBeyondSixtyFourBitsSaturate) {
  ScanReport report;
  report.root_path = "r";
  ScanResultNode root = node("", EntryKind::Directory, 0, 0, {});
  root.totals.disk_bytes = ByteTotal{1} << 70;
  report.nodes.push_back(std::move(root));
  const FinishedTree tree = FinishedTree::from_report(report);
  EXPECT_EQ(tree.entry(0).disk_bytes, UINT64_MAX);
}

}  // namespace
}  // namespace dirtally::scan
