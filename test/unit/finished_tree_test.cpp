#include "scan/finished_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gated_pool.h"
#include "scan/kept_entries.h"
#include "scan/packed_entries.h"
#include "scan/tally_tree.h"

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

std::string tree_name_of_root(const FinishedTree& tree) { return std::string(tree.name(0)); }

std::vector<std::string> names_in(FinishedTree& tree, std::size_t index, TreeOrder order) {
  std::vector<std::string> names;
  const TreeEntry& directory = tree.entry(index);
  for (const std::uint32_t position : tree.children_in(index, order))
    names.emplace_back(tree.name(directory.first_child + position));
  return names;
}

TEST(FinishedTreeTest, KeepsEachEntrysValuesNamesAndIdentity) {
  ScanReport report = sample_report();
  FinishedTree tree = FinishedTree::from_report(report);
  EXPECT_TRUE(report.nodes.empty());
  ASSERT_EQ(report.errors.size(), 1U);  // the errors stay with the report
  ASSERT_EQ(tree.size(), 6U);
  const TreeEntry& root = tree.entry(0);
  EXPECT_EQ(tree.name(0), "/some/root");
  EXPECT_EQ(root.items, 6U);
  // The root's own counts less its files: the directory alone.
  EXPECT_EQ(root.own_apparent_bytes, 10U);
  EXPECT_EQ(root.own_disk_bytes, 100U);
  EXPECT_EQ(root.apparent_bytes, 22U);
  const TreeEntry& big = tree.entry(1);
  EXPECT_EQ(tree.name(1), "big");
  EXPECT_EQ(big.items, 3U);
  EXPECT_EQ(big.own_disk_bytes, 1000U);
  EXPECT_TRUE(big.has_children);
  EXPECT_EQ(big.identity, (DevIno{1, 101}));
  const TreeEntry& link = tree.entry(3);
  EXPECT_EQ(tree.name(3), "\xff");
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

// A directory large enough to be ordered by name when the tree is made, then by radix passes:
// sizes that tie often and differ in high bytes, names that share prefixes and bytes above 0x7f.
TEST(FinishedTreeTest, OrdersALargeDirectoryAsTheComparisonWould) {
  ScanReport report;
  report.root_path = "/large";
  const std::size_t count = FinishedTree::kLargeDirectory + 37;
  ScanResultNode root = node("", EntryKind::Directory, 0, 0, {});
  root.first_child = 1;
  root.child_count = count;
  report.nodes.push_back(std::move(root));
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string name =
        (next() % 2 != 0 ? "same-prefix-" : "\xc3\xa9") + std::to_string(next() % 100000);
    name += "-" + std::to_string(i);
    const std::uint64_t disk = (next() % 4) << (8 * (next() % 7));
    report.nodes.push_back(node(std::move(name), EntryKind::File, next() % 50, disk, {}));
  }
  FinishedTree tree = FinishedTree::from_report(report);
  const TreeEntry* children = &tree.entry(1);
  const auto by_name = [&](std::uint32_t a, std::uint32_t b) {
    return tree.name(1 + a) < tree.name(1 + b);
  };
  struct Case {
    TreeOrder order;
    std::uint64_t TreeEntry::*key;
  };
  const Case cases[] = {{TreeOrder::DiskBytes, &TreeEntry::disk_bytes},
                        {TreeOrder::ApparentBytes, &TreeEntry::apparent_bytes},
                        {TreeOrder::Items, &TreeEntry::items},
                        {TreeOrder::Name, nullptr}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> expected(count);
    std::iota(expected.begin(), expected.end(), 0U);
    std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (c.key != nullptr && children[a].*c.key != children[b].*c.key)
        return children[a].*c.key > children[b].*c.key;
      return by_name(a, b);
    });
    EXPECT_EQ(tree.children_in(0, c.order), expected) << static_cast<int>(c.order);
  }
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

// A scan's tallies by hand: root/ with a file and sub/, sub/ with two files and deep/. The files
// are kept as a scan for a report keeps them, or packed as a scan that keeps its tree does.
std::unique_ptr<TallyNode> sample_tallies(bool packed = false) {
  const auto totals = [](std::uint64_t apparent, std::uint64_t disk) {
    ScanTotals made;
    made.apparent_bytes = apparent;
    made.disk_bytes = disk;
    made.inodes = 1;
    return made;
  };
  const auto file = [&](std::string name, std::uint64_t size, std::uint64_t ino) {
    return KeptEntry{std::move(name), EntryKind::File, totals(size, 4096), ScanTimes{}, ino,
                     DevIno{9, ino}};
  };
  const auto keep = [&](TallyNode& node, KeptEntry entry) {
    if (packed) {
      if (!node.packed) node.packed = std::make_unique<PackedEntries>();
      node.packed->add(entry.name, entry.kind, entry.totals, entry.identity);
      return;
    }
    if (!node.entries) node.entries = std::make_unique<KeptEntries>(SIZE_MAX, SortOrder::DiskBytes);
    node.entries->add(std::move(entry));
  };
  auto root = std::make_unique<TallyNode>(std::string(), true);
  root->identity = {9, 1};
  root->totals.add(totals(4096 + 10, 4096 + 4096));
  root->own.add(totals(4096 + 10, 4096 + 4096));
  keep(*root, file("top.txt", 10, 2));
  auto& sub = root->children.emplace_back(std::make_unique<TallyNode>("sub", true, 1));
  sub->identity = {9, 3};
  sub->totals.add(totals(4096 + 5 + 7000, 4096 + 4096 + 8192));
  sub->own.add(totals(4096 + 5 + 7000, 4096 + 4096 + 8192));
  keep(*sub, file("b", 5, 4));
  keep(*sub, file("\xe9", 7000, 5));
  auto& deep = sub->children.emplace_back(std::make_unique<TallyNode>("deep", true, 2));
  deep->identity = {9, 6};
  deep->totals.add(totals(4096, 4096));
  deep->own.add(totals(4096, 4096));
  return root;
}

// Every entry as (path, kind, sizes, own sizes, items, identity), whatever the children's order.
using EntryValues = std::tuple<int, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                               std::uint64_t, std::uint64_t>;
std::map<std::string, EntryValues> values_by_path(const FinishedTree& tree) {
  std::map<std::string, EntryValues> values;
  std::vector<std::pair<std::size_t, std::string>> stack{{0, ""}};
  while (!stack.empty()) {
    const auto [index, path] = stack.back();
    stack.pop_back();
    const TreeEntry& entry = tree.entry(index);
    values[path] = {static_cast<int>(entry.kind),
                    entry.apparent_bytes,
                    entry.disk_bytes,
                    entry.own_apparent_bytes,
                    entry.own_disk_bytes,
                    entry.items,
                    entry.identity.ino};
    for (std::size_t c = entry.first_child; c < entry.first_child + entry.child_count; ++c)
      stack.emplace_back(c, path + "/" + std::string(tree.name(c)));
  }
  return values;
}

TEST(FinishedTreeTest, MadeFromTalliesAgreesWithTheFlattenedReport) {
  const std::unique_ptr<TallyNode> root = sample_tallies();
  const FinishedTree direct = FinishedTree::from_tallies(*root, "/r");
  ScanReport report;
  report.root_path = "/r";
  report.nodes = flatten_tally_tree(*root, SortOrder::DiskBytes, SIZE_MAX);
  const FinishedTree flattened = FinishedTree::from_report(report);
  EXPECT_EQ(tree_name_of_root(direct), "/r");
  const auto values = values_by_path(direct);
  EXPECT_EQ(values, values_by_path(flattened));
  ASSERT_EQ(values.size(), 6U);
  // sub/: its own counts less its two files (4096 bytes on disk each), and all below it.
  EXPECT_EQ(values.at("/sub"),
            (EntryValues{0, 4096 + 5 + 7000 + 4096, 4096 + 4096 + 8192 + 4096, 4096, 8192, 4, 3}));
  EXPECT_EQ(std::get<5>(values.at("")), 6U);
}

// The entries in their stored order, each as its name and values.
std::vector<std::pair<std::string, EntryValues>> stored_entries(const FinishedTree& tree) {
  std::vector<std::pair<std::string, EntryValues>> stored;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const TreeEntry& entry = tree.entry(i);
    stored.emplace_back(std::string(tree.name(i)),
                        EntryValues{static_cast<int>(entry.kind), entry.apparent_bytes,
                                    entry.disk_bytes, entry.own_apparent_bytes,
                                    entry.own_disk_bytes, entry.items, entry.identity.ino});
  }
  return stored;
}

TEST(FinishedTreeTest, FilesPackedByTheListingMakeTheSameTreeAsFilesKept) {
  const std::unique_ptr<TallyNode> kept = sample_tallies(false);
  const std::unique_ptr<TallyNode> packed = sample_tallies(true);
  ASSERT_NE(packed->packed, nullptr);
  ASSERT_EQ(packed->entries, nullptr);
  const FinishedTree from_kept = FinishedTree::from_tallies(*kept, "/r");
  const FinishedTree from_packed = FinishedTree::from_tallies(*packed, "/r");
  EXPECT_EQ(stored_entries(from_packed), stored_entries(from_kept));
  EXPECT_EQ(from_packed.entry(0).first_child, from_kept.entry(0).first_child);
  EXPECT_EQ(from_packed.entry(0).child_count, from_kept.entry(0).child_count);
}

// A wider tree of tallies: directories of files, of subdirectories only, and empty ones, some
// levels deep, so that the entries of the tree made from them lie in many blocks.
std::unique_ptr<TallyNode> wide_tallies(bool packed, std::size_t width = 12) {
  std::uint64_t next_ino = 1;
  const auto directory = [&](std::string name) {
    auto made = std::make_unique<TallyNode>(std::move(name), true);
    made->identity = {7, next_ino++};
    ScanTotals own;
    own.apparent_bytes = 4096;
    own.disk_bytes = 4096;
    made->totals.add(own);
    made->own.add(own);
    return made;
  };
  const auto add_files = [&](TallyNode& node, std::size_t count) {
    for (std::size_t f = 0; f < count; ++f) {
      ScanTotals totals;
      totals.apparent_bytes = 100 * f + next_ino;
      totals.disk_bytes = 4096 * (f % 3);
      totals.inodes = 1;
      const DevIno identity{7, next_ino++};
      std::string name = "file-" + std::to_string(f);
      node.totals.add(totals);
      node.own.add(totals);
      if (packed) {
        if (!node.packed) node.packed = std::make_unique<PackedEntries>();
        node.packed->add(name, EntryKind::File, totals, identity);
      } else {
        if (!node.entries)
          node.entries = std::make_unique<KeptEntries>(SIZE_MAX, SortOrder::DiskBytes);
        node.entries->add(
            KeptEntry{std::move(name), EntryKind::File, totals, ScanTimes{}, f, identity});
      }
    }
  };
  auto root = directory("");
  for (std::size_t a = 0; a < width; ++a) {
    auto& level1 = root->children.emplace_back(directory("a" + std::to_string(a)));
    add_files(*level1, a % 4);
    for (std::size_t b = 0; b < a % 5; ++b) {
      auto& level2 = level1->children.emplace_back(directory("b" + std::to_string(b)));
      add_files(*level2, (a + b) % 6);
    }
  }
  add_files(*root, 3);
  return root;
}

TEST(FinishedTreeTest, ManyDirectoriesMadeFromTalliesAgreeWithTheFlattenedReport) {
  const std::unique_ptr<TallyNode> kept = wide_tallies(false);
  const std::unique_ptr<TallyNode> packed = wide_tallies(true);
  const FinishedTree direct = FinishedTree::from_tallies(*kept, "/w");
  const FinishedTree from_packed = FinishedTree::from_tallies(*packed, "/w");
  ScanReport report;
  report.root_path = "/w";
  report.nodes = flatten_tally_tree(*kept, SortOrder::DiskBytes, SIZE_MAX);
  const FinishedTree flattened = FinishedTree::from_report(report);
  const auto values = values_by_path(direct);
  EXPECT_EQ(values, values_by_path(flattened));
  EXPECT_EQ(stored_entries(from_packed), stored_entries(direct));
  EXPECT_EQ(direct.size(), values.size());
  EXPECT_EQ(std::get<5>(values.at("")), values.size());
  // Read from the last entry back to the first: each block is entered at its end.
  std::vector<std::pair<std::string, EntryValues>> backwards;
  for (std::size_t i = direct.size(); i-- > 0;) {
    const TreeEntry& entry = direct.entry(i);
    backwards.emplace_back(std::string(direct.name(i)),
                           EntryValues{static_cast<int>(entry.kind), entry.apparent_bytes,
                                       entry.disk_bytes, entry.own_apparent_bytes,
                                       entry.own_disk_bytes, entry.items, entry.identity.ino});
  }
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, stored_entries(direct));
}

// Made with the pool's workers sharing the passes over the directories (thousands of them, so
// that many ranges are shared), the tree is the one made on one thread, entry for entry.
// One of its directories is large enough to be ordered by name as the tree is made, in parts
// sorted and merged by the helpers: its listing order is scrambled, and some names share more
// than the eight bytes the sort keys on.
TEST(FinishedTreeTest, MadeWithHelpersIsTheTreeMadeAlone) {
  const test::GatedPool pool(4);
  const std::size_t large_count = FinishedTree::kLargeDirectory + 123;
  const auto with_large = [&](std::unique_ptr<TallyNode> root) {
    auto large = std::make_unique<TallyNode>("large", true);
    large->packed = std::make_unique<PackedEntries>();
    for (std::size_t f = 0; f < large_count; ++f) {
      const std::size_t scrambled = (f * 7919) % large_count;
      const std::string name =
          (scrambled % 3 == 0 ? "shared-prefix-" : "n") + std::to_string(scrambled);
      ScanTotals totals;
      totals.apparent_bytes = scrambled % 17;
      large->packed->add(name, EntryKind::File, totals, DevIno{9, f + 1});
    }
    root->children.push_back(std::move(large));
    return root;
  };
  const std::unique_ptr<TallyNode> alone = with_large(wide_tallies(true, 1500));
  const std::unique_ptr<TallyNode> shared = with_large(wide_tallies(true, 1500));
  FinishedTree serial = FinishedTree::from_tallies(*alone, "/w");
  FinishedTree helped =
      FinishedTree::from_tallies(*shared, "/w", shared_chunk_runner(pool.spawner(), 3));
  ASSERT_GT(serial.size(), 5000U + large_count);
  EXPECT_EQ(stored_entries(helped), stored_entries(serial));
  for (std::size_t i = 0; i < serial.size(); ++i) {
    ASSERT_EQ(helped.entry(i).first_child, serial.entry(i).first_child) << i;
    ASSERT_EQ(helped.entry(i).child_count, serial.entry(i).child_count) << i;
  }
  std::size_t large = 0;
  for (std::size_t i = 1; i < serial.size() && large == 0; ++i)
    if (serial.name(i) == "large") large = i;
  ASSERT_NE(large, 0U);
  std::vector<std::string> expected;
  for (std::size_t c = 0; c < large_count; ++c)
    expected.emplace_back(serial.name(serial.entry(large).first_child + c));
  std::sort(expected.begin(), expected.end());
  for (FinishedTree* tree : {&serial, &helped}) {
    std::vector<std::string> ordered;
    for (const std::uint32_t position : tree->children_in(large, TreeOrder::Name))
      ordered.emplace_back(tree->name(tree->entry(large).first_child + position));
    EXPECT_EQ(ordered, expected);
  }
}

// A directory whose names were examined in batches by other tasks: its block is what its listing
// task packed, then each batch's records in turn, then its subdirectories (its own, then each
// batch's), whether the block is one task's copy or, for a larger directory, shared by the pool
// (and, for a huge one, faulted in by it first).
TEST(FinishedTreeTest, BatchedDirectoriesKeepTheirEntriesInListingOrder) {
  const test::GatedPool pool(4);
  std::uint64_t next_ino = 1;
  std::vector<std::vector<std::string>> expected;
  const auto batched = [&](const std::string& name, std::size_t batches, std::size_t per_batch) {
    auto node = std::make_unique<TallyNode>(name, true);
    node->identity = {3, next_ino++};
    std::vector<std::string> files;
    std::vector<std::string> subdirectories;
    const auto add_file = [&](PackedEntries& packed, std::string file) {
      ScanTotals totals;
      totals.apparent_bytes = file.size();
      totals.disk_bytes = 512 * (file.size() % 4);
      node->totals.add(totals);
      node->own.add(totals);
      packed.add(file, EntryKind::File, totals, DevIno{3, next_ino++});
      files.push_back(std::move(file));
    };
    const auto add_subdirectory = [&](std::vector<std::unique_ptr<TallyNode>>& into,
                                      std::string subdirectory) {
      into.push_back(std::make_unique<TallyNode>(subdirectory, true));
      into.back()->identity = {3, next_ino++};
      subdirectories.push_back(std::move(subdirectory));
    };
    node->packed = std::make_unique<PackedEntries>();
    for (std::size_t f = 0; f < 100; ++f)
      add_file(*node->packed, name + "-listed-" + std::to_string(f));
    add_subdirectory(node->children, name + "-listed-directory");
    for (std::size_t b = 0; b < batches; ++b) {
      node->batches.push_back(std::make_unique<TallyBatch>());
      TallyBatch& batch = *node->batches.back();
      for (std::size_t f = 0; f < per_batch; ++f)
        add_file(batch.packed, name + "-" + std::to_string(b) + "-" + std::to_string(f));
      if (b % 2 == 1) add_subdirectory(batch.children, name + "-directory-" + std::to_string(b));
    }
    files.insert(files.end(), subdirectories.begin(), subdirectories.end());
    expected.push_back(std::move(files));
    return node;
  };
  const auto make = [&] {
    next_ino = 1;
    expected.clear();
    auto root = std::make_unique<TallyNode>("", true);
    root->children.push_back(batched("small", 5, 1000));
    root->children.push_back(batched("large", 6, 2000));
    root->children.push_back(batched("huge", 9, 8000));
    return root;
  };
  const std::unique_ptr<TallyNode> alone = make();
  const std::unique_ptr<TallyNode> shared = make();
  const FinishedTree serial = FinishedTree::from_tallies(*alone, "/b");
  const FinishedTree helped =
      FinishedTree::from_tallies(*shared, "/b", shared_chunk_runner(pool.spawner(), 3));
  EXPECT_EQ(stored_entries(helped), stored_entries(serial));
  for (const FinishedTree* tree : {&serial, &helped}) {
    ASSERT_EQ(tree->entry(0).child_count, 3U);
    for (std::size_t d = 0; d < 3; ++d) {
      const TreeEntry& directory = tree->entry(tree->entry(0).first_child + d);
      std::vector<std::string> names;
      for (std::size_t c = 0; c < directory.child_count; ++c)
        names.emplace_back(tree->name(directory.first_child + c));
      EXPECT_EQ(names, expected[d]) << d;
      EXPECT_EQ(directory.items, 1 + expected[d].size());
    }
  }
}
}  // namespace
}  // namespace dirtally::scan
