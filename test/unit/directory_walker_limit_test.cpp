#include "walk/directory_walker.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "descriptor_count.h"
#include "fixture_files.h"
#include "open_directory_paths.h"
#include "reference_walk.h"
#include "temporary_directory.h"
#include "walk_record.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;
using test::WalkRecord;

// A regular tree: every directory down to `levels` below the root holds files, `branches` child
// directories created halfway through its files (so they are listed neither first nor last
// whatever order the file system keeps), and side directories that each hold one file.
struct TreeShape {
  std::string_view name;
  std::size_t levels;
  std::size_t root_files;
  std::size_t level_files;
  std::size_t branches;
  std::size_t side_directories;
};

void PrintTo(const TreeShape& shape, std::ostream* out) { *out << shape.name; }

void make_files(const std::string& directory, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i)
    test::make_file(directory + "/f" + std::to_string(i), i + 1);
}

void make_level(const std::string& directory, const TreeShape& shape, std::size_t level) {
  test::make_directory(directory);
  const std::size_t files = level == 0 ? shape.root_files : shape.level_files;
  make_files(directory, 0, files / 2);
  if (level + 1 < shape.levels) {
    for (std::size_t b = 0; b < shape.branches; ++b) {
      make_level(directory + "/c" + std::to_string(b), shape, level + 1);
    }
  }
  make_files(directory, files / 2, files);
  for (std::size_t s = 0; s < shape.side_directories; ++s) {
    const std::string side = directory + "/s" + std::to_string(s);
    test::make_directory(side);
    test::make_file(side + "/inside", 7);
  }
}

// The directories from the root down to where the walk stands after delivering `entry`: the entry
// itself when it is a directory, else its parent.
std::vector<std::string> directories_down_to(const std::string& root, const WalkRecord& entry) {
  std::vector<std::string> chain{root};
  const std::string& path = *entry.path;
  for (std::size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    chain.push_back(path.substr(0, slash));
  }
  if (entry.depth > 0 && entry.type == EntryType::Directory) chain.push_back(path);
  return chain;
}

// Only the shallowest listings are ever read ahead: the directories still open are always the
// deepest of those the walk stands in.
bool open_directories_are_the_deepest(const std::set<std::string>& open,
                                      const std::vector<std::string>& chain) {
  if (open.size() > chain.size()) return false;
  for (std::size_t i = chain.size() - open.size(); i < chain.size(); ++i) {
    if (open.count(chain[i]) == 0) return false;
  }
  return true;
}

const TreeShape kDeepShapes[] = {
    {"DeepChain", 25, 1, 1, 1, 0},
    {"WideRootWithDeepChain", 15, 3000, 1, 1, 0},  // a root listing of several reads
    {"WideLevelsWithSideDirectories", 14, 24, 24, 1, 2},
    {"BinaryTree", 12, 1, 1, 2, 0},
};

class DeepTreeTest : public testing::TestWithParam<TreeShape> {};

// Deeper than the open-directory limit: the shallowest listing is read ahead and closed each time
// another directory is opened at the limit; the held names must come back exactly where the open
// listing would have given them.
TEST_P(DeepTreeTest, WalksCompletelyInListingOrderWithinTheHandleLimit) {
  const TemporaryDirectory temporary;
  const std::string root = temporary / "tree";
  make_level(root, GetParam(), 0);
  const std::vector<WalkRecord> expected = test::reference_walk(root);
  const std::size_t baseline = test::open_descriptor_count();

  std::size_t most_open = 0;
  std::size_t steps_over_the_limit = 0;
  std::size_t steps_with_stray_descriptors = 0;
  std::size_t steps_with_a_shallow_listing_open = 0;
  DirectoryWalker walker(root);
  const std::vector<WalkRecord> records =
      test::walk_all(walker, [&](const DirectoryWalker& w, const WalkRecord& record) {
        most_open = std::max(most_open, w.open_directories());
        if (w.open_directories() > DirectoryWalker::kOpenDirectoryLimit) ++steps_over_the_limit;
        if (test::open_descriptor_count() != baseline + w.open_directories()) {
          ++steps_with_stray_descriptors;
        }
        if (record.kind == WalkRecord::Kind::Entry &&
            !open_directories_are_the_deepest(test::open_paths_below(root),
                                              directories_down_to(root, record))) {
          ++steps_with_a_shallow_listing_open;
        }
      });

  EXPECT_EQ(records, expected);
  EXPECT_EQ(most_open, DirectoryWalker::kOpenDirectoryLimit) << "the limit was never reached";
  EXPECT_EQ(steps_over_the_limit, 0u);
  EXPECT_EQ(steps_with_stray_descriptors, 0u)
      << "the process held descriptors other than the walker's open directories";
  EXPECT_EQ(steps_with_a_shallow_listing_open, 0u)
      << "a deeper listing was read ahead while a shallower one stayed open";
  EXPECT_EQ(walker.open_directories(), 0u);
  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepTreeTest, testing::ValuesIn(kDeepShapes),
                         [](const testing::TestParamInfo<TreeShape>& case_info) {
                           return std::string(case_info.param.name);
                         });

// A listing closed at the limit gives up its read buffer along with its handle: what the walk keeps
// per level is its position and held names, never a read buffer for each level it stands in.
TEST(DirectoryWalkerMemoryTest, ListingsClosedAtTheLimitKeepNoReadBuffer) {
  constexpr std::size_t kDepth = 200;
  const TemporaryDirectory temporary;
  const std::string root = temporary / "tree";
  make_level(root, {"Chain", kDepth, 1, 1, 1, 0}, 0);
  const std::size_t heap_before = mallinfo2().uordblks;

  std::size_t most_heap = heap_before;
  std::size_t deepest = 0;
  DirectoryWalker walker(root);
  // Items are looked at in place, not kept, so only the walker's own memory counts.
  for (WalkItem item = walker.next(); !std::holds_alternative<WalkEnd>(item);
       item = walker.next()) {
    most_heap = std::max(most_heap, mallinfo2().uordblks);
    ASSERT_TRUE(std::holds_alternative<WalkEntry>(item));
    deepest = std::max(deepest, std::get<WalkEntry>(item).depth);
  }

  ASSERT_EQ(deepest, kDepth);
  // The buffers of the open listings, plus a little per level; a buffer per level would be
  // kDepth * DirectoryListing::kBufferSize (6.4 MB here).
  const std::size_t allowed =
      (DirectoryWalker::kOpenDirectoryLimit + 2) * DirectoryListing::kBufferSize + kDepth * 1024;
  EXPECT_LE(most_heap - heap_before, allowed);
}

class AbandonedWalkTest : public testing::TestWithParam<std::size_t> {};

// A walker destroyed after `GetParam()` items, some of them with listings held in memory.
TEST_P(AbandonedWalkTest, DestroyingTheWalkerClosesEveryHandle) {
  const TemporaryDirectory temporary;
  const std::string root = temporary / "tree";
  make_level(root, {"Chain", 16, 4, 4, 1, 1}, 0);
  const std::size_t baseline = test::open_descriptor_count();

  auto walker = std::make_unique<DirectoryWalker>(root);
  for (std::size_t i = 0; i < GetParam(); ++i) {
    ASSERT_EQ(test::record_of(walker->next()).kind, WalkRecord::Kind::Entry) << "item " << i;
  }
  ASSERT_GT(walker->open_directories(), 0u);
  EXPECT_EQ(test::open_descriptor_count(), baseline + walker->open_directories());
  walker.reset();

  EXPECT_EQ(test::open_descriptor_count(), baseline);
}

INSTANTIATE_TEST_SUITE_P(StoppedAfter, AbandonedWalkTest, testing::Values(1, 2, 12, 40, 90));

}  // namespace
}  // namespace dirtally::walk
