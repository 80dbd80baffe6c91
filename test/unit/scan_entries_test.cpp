// The result tree's entries and counts: files as children, `top` and its rest, the orders, the
// inode counts, du -S's own sizes, the newest times, excludes of paths and of the root, hard links
// credited to the name met first, and links followed.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "scan/folder_scan.h"
#include "scan_run.h"
#include "temporary_directory.h"

namespace dirtally::scan {
namespace {

using test::GatedPool;
using test::report_of;
using test::ScanRun;
using test::settings_for;
using test::start_scan;
using test::TemporaryDirectory;

// The names of a directory in the order the kernel lists them.
std::vector<std::string> listing_order(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

std::vector<std::string> child_names(const ScanReport& report, std::size_t index) {
  std::vector<std::string> names;
  const ScanResultNode& node = report.nodes[index];
  for (std::size_t c = 0; c < node.child_count; ++c)
    names.push_back(report.nodes[node.first_child + c].name);
  return names;
}

const ScanResultNode* child_named(const ScanReport& report, std::size_t index,
                                  const std::string& name) {
  const ScanResultNode& node = report.nodes[index];
  for (std::size_t c = 0; c < node.child_count; ++c) {
    if (report.nodes[node.first_child + c].name == name) return &report.nodes[node.first_child + c];
  }
  return nullptr;
}

std::int64_t modified_ns(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// root/{big (5000 bytes), mid (300), small (10), link -> big, pipe, sub/{inner (7), deeper/x (1)}}
void make_mixed_tree(const std::string& root) {
  test::make_file(root + "/big", 5000);
  test::make_file(root + "/mid", 300);
  test::make_file(root + "/small", 10);
  test::make_symlink("big", root + "/link");
  test::make_fifo(root + "/pipe");
  test::make_directory(root + "/sub");
  test::make_file(root + "/sub/inner", 7);
  test::make_directory(root + "/sub/deeper");
  test::make_file(root + "/sub/deeper/x", 1);
}

TEST(ScanEntriesTest, EveryEntryBecomesAChildWithItsKindAndSizes) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  GatedPool runtime(4);
  for (const std::size_t threads : {1u, 4u}) {
    ScanSettings settings = settings_for(root.path(), threads);
    settings.depth = 2;
    settings.all_entries = true;
    const ScanRun run = start_scan(runtime, std::move(settings));
    const ScanReport& report = report_of(run);
    ASSERT_FALSE(report.nodes.empty());
    EXPECT_EQ(child_names(report, 0),
              (std::vector<std::string>{"big", "mid", "small", "sub", "link", "pipe"}))
        << threads;
    const struct {
      const char* name;
      EntryKind kind;
      std::uint64_t bytes;
      std::uint64_t files;
    } expected[] = {{"big", EntryKind::File, 5000, 1},
                    {"link", EntryKind::Symlink, 0, 0},
                    {"pipe", EntryKind::Fifo, 0, 0},
                    {"sub", EntryKind::Directory, 8, 2}};
    for (const auto& e : expected) {
      const ScanResultNode* node = child_named(report, 0, e.name);
      ASSERT_NE(node, nullptr) << e.name;
      EXPECT_EQ(node->kind, e.kind) << e.name;
      EXPECT_EQ(node->totals.bytes, ByteTotal{e.bytes}) << e.name;
      EXPECT_EQ(node->totals.files, e.files) << e.name;
      EXPECT_EQ(node->has_children, e.kind == EntryKind::Directory) << e.name;
    }
    EXPECT_EQ(child_named(report, 0, "link")->totals.apparent_bytes, ByteTotal{3});
    // sub at depth 1 lists its file and its directory; deeper, at the depth limit, lists nothing.
    const ScanResultNode* sub = child_named(report, 0, "sub");
    const auto sub_index = static_cast<std::size_t>(sub - report.nodes.data());
    EXPECT_EQ(child_names(report, sub_index), (std::vector<std::string>{"inner", "deeper"}));
    EXPECT_EQ(report.nodes[0].kind, EntryKind::Directory);
    EXPECT_FALSE(report.nodes[0].has_rest);
  }
}

TEST(ScanEntriesTest, TopKeepsTheLargestAndSumsTheRestWhateverTheOrder) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  GatedPool runtime(2);
  const struct {
    SortOrder order;
    std::size_t top;
    std::vector<std::string> kept;
  } cases[] = {
      {SortOrder::Bytes, 2, {"big", "mid"}},
      {SortOrder::Bytes, 4, {"big", "mid", "small", "sub"}},
      {SortOrder::Bytes, 100, {"big", "mid", "small", "sub", "link", "pipe"}},
      // Apparent bytes: the link's 3 bytes rank it above the pipe, and sub's directories count.
      {SortOrder::ApparentBytes, 100, {"sub", "big", "mid", "small", "link", "pipe"}},
  };
  for (const auto& c : cases) {
    ScanSettings settings = settings_for(root.path(), 2);
    settings.depth = 1;
    settings.all_entries = true;
    settings.top = c.top;
    settings.sort_by = c.order;
    const ScanRun run = start_scan(runtime, std::move(settings));
    const ScanReport& report = report_of(run);
    ASSERT_FALSE(report.nodes.empty());
    EXPECT_EQ(child_names(report, 0), c.kept) << c.top;
    const ScanResultNode& top = report.nodes[0];
    EXPECT_EQ(top.has_rest, c.kept.size() < 6) << c.top;
    EXPECT_EQ(top.rest.count, 6 - c.kept.size()) << c.top;
    // Shares still add up: the root itself, what is kept and what is summed.
    ScanTotals sum = top.own;
    sum.files = sum.bytes = sum.inodes = 0;
    sum.apparent_bytes = top.own.apparent_bytes;
    ByteTotal bytes = top.rest.totals.bytes;
    std::uint64_t inodes = 1 + top.rest.totals.inodes;
    for (std::size_t i = 0; i < top.child_count; ++i) {
      bytes += report.nodes[top.first_child + i].totals.bytes;
      inodes += report.nodes[top.first_child + i].totals.inodes;
    }
    EXPECT_EQ(bytes, top.totals.bytes) << c.top;
    EXPECT_EQ(inodes, top.totals.inodes) << c.top;
  }
  // The listing order keeps the largest by disk bytes and shows them as listed.
  ScanSettings settings = settings_for(root.path(), 1);
  settings.depth = 1;
  settings.all_entries = true;
  settings.sort_by = SortOrder::Listing;
  const ScanRun run = start_scan(runtime, std::move(settings));
  EXPECT_EQ(child_names(report_of(run), 0), listing_order(root.path()));
}

TEST(ScanEntriesTest, InodesOwnSizesAndNewestTimesAreCountedAsDuDoes) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  // The newest entry lies deepest.
  const std::string newest = root / "sub/deeper/x";
  timespec times[2] = {{0, UTIME_OMIT}, {4'000'000'000, 123}};
  ASSERT_EQ(utimensat(AT_FDCWD, newest.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  GatedPool runtime(2);
  ScanSettings settings = settings_for(root.path(), 2);
  settings.depth = 1;
  const ScanRun run = start_scan(runtime, std::move(settings));
  const ScanReport& report = report_of(run);
  ASSERT_FALSE(report.nodes.empty());
  const ScanResultNode& top = report.nodes[0];
  // du --inodes: the root, 5 entries, sub, inner, deeper, x.
  EXPECT_EQ(top.totals.inodes, 10u);
  // du -S: the root and its own non-directories only.
  EXPECT_EQ(top.own.bytes, ByteTotal{5310});
  EXPECT_EQ(top.own.files, 3u);
  EXPECT_EQ(top.own.inodes, 6u);
  const ScanResultNode* sub = child_named(report, 0, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->totals.inodes, 4u);
  EXPECT_EQ(sub->own.bytes, ByteTotal{7});  // deeper lies below the depth limit, and is not its own
  EXPECT_EQ(sub->own.inodes, 2u);
  EXPECT_EQ(top.times.modified, std::int64_t{4'000'000'000} * 1'000'000'000 + 123);
  EXPECT_EQ(sub->times.modified, top.times.modified);
  EXPECT_GE(top.times.changed, modified_ns(root / "big") - 1'000'000'000);
}

TEST(ScanEntriesTest, ExcludesMatchPathsAndTailsAndMayExcludeTheRoot) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  GatedPool runtime(2);
  const struct {
    std::vector<std::string> patterns;
    std::uint64_t files;
  } cases[] = {
      {{"sub/inner"}, 4},  {{"deeper"}, 4}, {{"sub/deeper/x"}, 4},
      {{"s*r"}, 3},  // `*` reaches across the slash of sub/inner, and of sub/deeper
      {{"*/x", "mid"}, 3}, {{"/x"}, 5},     {{"b?g", "[ms]*"}, 0},  // sub goes, then mid, small
  };
  for (const auto& c : cases) {
    ScanSettings settings = settings_for(root.path(), 2);
    settings.exclude = PathExcluder(c.patterns);
    const ScanRun run = start_scan(runtime, std::move(settings));
    const ScanReport& report = report_of(run);
    ASSERT_FALSE(report.nodes.empty());
    EXPECT_EQ(report.nodes[0].totals.files, c.files) << c.patterns[0] << " in " << root.path();
    EXPECT_FALSE(report.excluded);
  }
  const std::string name = root.path().substr(root.path().rfind('/') + 1);
  for (const std::string& pattern : {name, std::string("[^/]*"), root.path()}) {
    ScanSettings settings = settings_for(root.path() + "//", 2);
    settings.exclude = PathExcluder({pattern == name ? name + "/" : pattern});
    settings.depth = 1;
    const ScanRun run = start_scan(runtime, std::move(settings));
    const ScanReport& report = report_of(run);
    ASSERT_FALSE(report.nodes.empty());
    EXPECT_EQ(report.excluded, pattern != root.path()) << pattern;
  }
}

// Two directories holding names of the same files: the credit goes to the directory whose name
// the root's listing gives first, on every run and at every thread count.
TEST(ScanEntriesTest, AFileOfSeveralNamesIsCreditedToTheNameMetFirst) {
  TemporaryDirectory root;
  for (const char* directory : {"p", "q", "r", "s"}) test::make_directory(root / directory);
  for (int f = 0; f < 50; ++f) {
    const std::string original = root / ("p/f" + std::to_string(f));
    test::make_file(original, 100);
    for (const char* other : {"q", "r", "s"})
      ASSERT_EQ(
          link(original.c_str(), (root / (std::string(other) + "/f" + std::to_string(f))).c_str()),
          0);
  }
  std::vector<std::string> order = listing_order(root.path());
  GatedPool runtime(8);
  for (const std::size_t threads : {1u, 2u, 8u}) {
    for (int round = 0; round < 4; ++round) {
      ScanSettings settings = settings_for(root.path(), threads);
      settings.depth = 1;
      settings.hard_links_once = true;
      const ScanRun run = start_scan(runtime, std::move(settings));
      const ScanReport& report = report_of(run);
      ASSERT_FALSE(report.nodes.empty());
      EXPECT_EQ(report.nodes[0].totals.bytes, ByteTotal{5000});
      EXPECT_EQ(report.nodes[0].totals.inodes, 1u + 4 + 50);
      EXPECT_EQ(child_named(report, 0, order[0])->totals.bytes, ByteTotal{5000}) << threads;
      for (std::size_t d = 1; d < order.size(); ++d)
        EXPECT_EQ(child_named(report, 0, order[d])->totals.bytes, ByteTotal{0}) << threads;
    }
  }
}

TEST(ScanEntriesTest, FollowingLinksCountsEveryInodeOnceAndNeverLoops) {
  TemporaryDirectory root;
  test::make_directory(root / "d");
  test::make_file(root / "d/f", 1000);
  test::make_symlink("d", root / "to-d");     // a directory reached twice
  test::make_symlink("..", root / "d/up");    // a loop to an ancestor
  test::make_symlink("d/f", root / "to-f");   // a file reached twice
  test::make_symlink("self", root / "self");  // a link that leads round to itself
  TemporaryDirectory outside;
  test::make_file(outside / "far", 70);
  test::make_symlink(outside / "far", root / "to-far");
  GatedPool runtime(4);
  for (const std::size_t threads : {1u, 4u}) {
    ScanSettings settings = settings_for(root.path(), threads);
    settings.follow_links = true;
    settings.report_errors = true;
    const ScanRun run = start_scan(runtime, std::move(settings));
    const ScanReport& report = report_of(run);
    ASSERT_FALSE(report.nodes.empty());
    EXPECT_EQ(report.nodes[0].totals.bytes, ByteTotal{1070}) << threads;
    EXPECT_EQ(report.nodes[0].totals.files, 2u) << threads;
    EXPECT_EQ(report.nodes[0].totals.directories, 2u) << threads;
    ASSERT_EQ(report.errors.size(), 1u) << threads;
    EXPECT_EQ(report.errors[0].error_number, ELOOP);
    EXPECT_EQ(report.errors[0].path, root / "self");
  }
  // Without it, links are entries of their own and nothing outside is counted.
  const ScanRun run = start_scan(runtime, settings_for(root.path(), 2));
  EXPECT_EQ(report_of(run).nodes[0].totals.bytes, ByteTotal{1000});
}

}  // namespace
}  // namespace dirtally::scan
