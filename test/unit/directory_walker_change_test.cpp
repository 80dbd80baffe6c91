#include "walk/directory_walker.h"

#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_files.h"
#include "reference_walk.h"
#include "temporary_directory.h"
#include "walk_expectations.h"
#include "walk_record.h"

namespace dirtally::walk {
namespace {

using test::TemporaryDirectory;
using test::WalkRecord;

constexpr std::size_t kMembers = 8;

// A directory of kMembers names, every other one of which (in listing order, so that unchanged
// names follow changed ones) changes once the first of them is delivered, while all are already
// read from the listing but not yet examined or opened.
struct ChangeCase {
  std::string_view name;
  std::function<void(const std::string& path)> make_member;
  std::function<void(const std::string& path)> change_member;
  // What the walk delivers for a member left as it was, and for a changed one.
  std::function<std::vector<WalkRecord>(const std::string& path)> unchanged_items;
  std::function<std::vector<WalkRecord>(const std::string& path)> changed_items;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ListedThenChangedTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(ListedThenChangedTest, WalkSeesEachNameAsItIsWhenItsTurnComes) {
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  const std::string members = tree + "/members";
  test::make_directory(tree);
  test::make_directory(members);
  // What a swapped-in link points to: a walk that followed it would deliver this file.
  test::make_directory(temporary / "elsewhere");
  test::make_file(temporary / "elsewhere/bait", 1);
  for (std::size_t i = 0; i < kMembers; ++i) {
    GetParam().make_member(members + "/m" + std::to_string(i));
  }
  std::vector<std::string> paths;  // in listing order
  for (const WalkRecord& record : test::reference_walk(members)) {
    if (record.depth == 1) paths.push_back(*record.path);
  }
  ASSERT_EQ(paths.size(), kMembers);

  std::optional<std::string> first;
  std::vector<bool> changed(kMembers, false);
  DirectoryWalker walker(tree);
  const std::vector<WalkRecord> records =
      test::walk_all(walker, [&](const DirectoryWalker&, const WalkRecord& record) {
        if (first || record.kind != WalkRecord::Kind::Entry || record.depth != 2) return;
        first = *record.path;
        for (std::size_t i = 2; i < kMembers; i += 2) {
          changed[i] = true;
          GetParam().change_member(paths[i]);
        }
      });

  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, paths[0]);
  std::vector<WalkRecord> expected{WalkRecord::entry(tree, 0, EntryType::Directory),
                                   WalkRecord::entry(members, 1, EntryType::Directory)};
  for (std::size_t i = 0; i < kMembers; ++i) {
    for (WalkRecord& item :
         changed[i] ? GetParam().changed_items(paths[i]) : GetParam().unchanged_items(paths[i])) {
      expected.push_back(std::move(item));
    }
  }
  test::expect_walk(records, expected);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind != WalkRecord::Kind::Error) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(records[i - 1].path, records[i].path) << "an error not right after its entry";
  }
}

std::vector<WalkRecord> directory_then_error(const std::string& path, int error_number) {
  return {WalkRecord::entry(path, 2, EntryType::Directory), WalkRecord::error(path, error_number)};
}

const ChangeCase kChangeCases[] = {
    {"FilesRemovedAreSkipped", [](const std::string& path) { test::make_file(path, 6); },
     [](const std::string& path) { test::check_call(unlink(path.c_str()) == 0, "unlink"); },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Regular, 6)};
     },
     [](const std::string&) { return std::vector<WalkRecord>{}; }},
    {"FilesGrownCountWithTheirNewSize", [](const std::string& path) { test::make_file(path, 6); },
     [](const std::string& path) {
       test::check_call(truncate(path.c_str(), 600) == 0, "truncate");
     },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Regular, 6)};
     },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Regular, 600)};
     }},
    {"DirectoriesRemovedFailToOpen", [](const std::string& path) { test::make_directory(path); },
     [](const std::string& path) { test::check_call(rmdir(path.c_str()) == 0, "rmdir"); },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Directory)};
     },
     [](const std::string& path) { return directory_then_error(path, ENOENT); }},
    {"FilesSwappedForLinksAreSeenAsLinks",
     [](const std::string& path) { test::make_file(path, 6); },
     [](const std::string& path) {
       test::check_call(unlink(path.c_str()) == 0, "unlink");
       test::make_symlink("../../elsewhere/bait", path);
     },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Regular, 6)};
     },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::SymbolicLink)};
     }},
    // O_DIRECTORY with O_NOFOLLOW refuses the link itself: ENOTDIR.
    {"DirectoriesSwappedForLinksAreNotDescended",
     [](const std::string& path) { test::make_directory(path); },
     [](const std::string& path) {
       test::check_call(rmdir(path.c_str()) == 0, "rmdir");
       test::make_symlink("../../elsewhere", path);
     },
     [](const std::string& path) {
       return std::vector<WalkRecord>{WalkRecord::entry(path, 2, EntryType::Directory)};
     },
     [](const std::string& path) { return directory_then_error(path, ENOTDIR); }},
};

INSTANTIATE_TEST_SUITE_P(Changes, ListedThenChangedTest, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// A directory `tree/a` holds kSides side directories, each the top of a chain of `chain_length`
// directories with a one-byte file at every level; `outside`, beside the tree, holds the same
// shape with files of kOutsideFileSize bytes. Between two steps of the walk a directory of the tree
// is swapped for a symbolic link to its counterpart outside (or for a new directory); no step after
// that may deliver a file from outside. Below the open-directory limit every directory is opened
// relative to its parent's open handle, so the walk stays in the directories it listed, wherever
// they were moved. Beyond it the parent's handle is closed, the directory is opened by its path and
// found not to be the one that was listed.
constexpr std::size_t kSides = 4;
constexpr std::uint64_t kOutsideFileSize = std::uint64_t{1} << 40;

enum class Swapped : unsigned char { Ancestor, LaterSides, LaterSidesForNewDirectories };

struct SwapCase {
  std::string_view name;
  std::size_t chain_length;
  // The swap happens right after the first entry at this depth is delivered.
  std::size_t swap_after_depth;
  Swapped swapped;
  // What the walk delivers for a side that was swapped (or lies below the swapped ancestor) before
  // its turn came, when the walk can no longer reach the directory that was listed; 0: as listed.
  int later_side_error;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwappedAfterListingTest : public testing::TestWithParam<SwapCase> {};

void make_side_chain(const std::string& side, std::size_t chain_length, std::uint64_t file_size) {
  std::string directory = side;
  test::make_directory(directory);
  for (std::size_t level = 0;; ++level) {
    test::make_file(directory + "/f", file_size);
    if (level == chain_length) break;
    directory += "/c" + std::to_string(level + 1);
    test::make_directory(directory);
  }
}

void swap_for_link(const std::string& path, const std::string& moved_to,
                   const std::string& target) {
  test::check_call(rename(path.c_str(), moved_to.c_str()) == 0, "rename " + path);
  test::make_symlink(target, path);
}

TEST_P(SwappedAfterListingTest, NoFileFromOutsideIsDelivered) {
  const SwapCase& swap = GetParam();
  const TemporaryDirectory temporary;
  const std::string tree = temporary / "tree";
  const std::string outside = temporary / "outside";
  const std::string moved = temporary / "moved";
  test::make_directory(tree);
  test::make_directory(tree + "/a");
  test::make_directory(outside);
  test::make_directory(moved);
  for (std::size_t i = 0; i < kSides; ++i) {
    const std::string side = "/s" + std::to_string(i);
    make_side_chain(tree + "/a" + side, swap.chain_length, 1);
    make_side_chain(outside + side, swap.chain_length, kOutsideFileSize);
  }
  const std::vector<WalkRecord> listed = test::reference_walk(tree);

  std::vector<std::string> sides_delivered;
  bool swapped = false;
  DirectoryWalker walker(tree);
  const std::vector<WalkRecord> records =
      test::walk_all(walker, [&](const DirectoryWalker&, const WalkRecord& record) {
        if (record.kind == WalkRecord::Kind::Entry && record.depth == 2) {
          sides_delivered.push_back(*record.path);
        }
        if (swapped || record.kind != WalkRecord::Kind::Entry ||
            record.depth != swap.swap_after_depth) {
          return;
        }
        swapped = true;
        if (swap.swapped == Swapped::Ancestor) {
          swap_for_link(tree + "/a", moved + "/a", "../outside");
          return;
        }
        for (std::size_t i = 0; i < kSides; ++i) {
          const std::string side = "/s" + std::to_string(i);
          if (tree + "/a" + side == sides_delivered.front()) continue;
          const std::string path = tree + "/a" + side;
          if (swap.swapped == Swapped::LaterSides) {
            swap_for_link(path, moved + side, "../../outside" + side);
            continue;
          }
          test::check_call(rename(path.c_str(), (moved + side).c_str()) == 0, "rename " + path);
          test::make_directory(path);
          test::make_file(path + "/new", 1);
        }
      });

  ASSERT_TRUE(swapped);
  for (const WalkRecord& record : records) {
    EXPECT_LT(record.size, kOutsideFileSize) << "delivered from outside: " << *record.path;
  }
  // Every side but the first one walked was reached only after the swap.
  std::vector<WalkRecord> expected;
  std::size_t sides_seen = 0;
  for (const WalkRecord& record : listed) {
    if (record.depth == 2) ++sides_seen;
    const bool later_side = sides_seen > 1 && swap.later_side_error != 0;
    if (later_side && record.depth > 2) continue;
    expected.push_back(record);
    if (later_side && record.depth == 2) {
      expected.push_back(WalkRecord::error(*record.path, swap.later_side_error));
    }
  }
  test::expect_walk(records, expected);
  EXPECT_EQ(walker.open_directories(), 0u);
}

// The chain is deep enough that, at its bottom, `tree/a` has been read ahead and closed.
constexpr std::size_t kBeyondTheLimit = DirectoryWalker::kOpenDirectoryLimit + 1;

const SwapCase kSwapCases[] = {
    {"AncestorBelowTheLimitTheWalkKeepsToTheListedDirectories", 1, 1, Swapped::Ancestor, 0},
    // The directory found at the listed path is not the one listed: it is gone from there.
    {"AncestorBeyondTheLimitLaterSidesFailAsGone", kBeyondTheLimit, kBeyondTheLimit + 3,
     Swapped::Ancestor, ENOENT},
    // O_DIRECTORY with O_NOFOLLOW refuses the link itself, with or without the parent's handle.
    {"SidesBelowTheLimitAreNotDescended", 1, 2, Swapped::LaterSides, ENOTDIR},
    {"SidesBeyondTheLimitAreNotDescended", kBeyondTheLimit, kBeyondTheLimit + 3,
     Swapped::LaterSides, ENOTDIR},
    // Beside an open parent the new directory is simply walked; by its path it is not the one
    // listed.
    {"SidesBeyondTheLimitReplacedByNewDirectoriesFailAsGone", kBeyondTheLimit, kBeyondTheLimit + 3,
     Swapped::LaterSidesForNewDirectories, ENOENT},
};

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedAfterListingTest, testing::ValuesIn(kSwapCases),
                         [](const testing::TestParamInfo<SwapCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace dirtally::walk
