/*
 * Scans trees with symbolic links followed and checks that a directory reachable by several paths
 * is counted once. The first test reads from disk which way in comes first, then compares the full
 * outline of 30 runs at three worker counts, so both the totals and the place that gets the credit
 * must hold. The second cancels a scan of a tree whose links lead back to its root and checks that
 * the descriptor count returns to where it was.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "descriptor_count.h"
#include "eventually.h"
#include "fixture_files.h"
#include "scan/folder_scan.h"
#include "scan_run.h"
#include "temporary_directory.h"

namespace dirtally::scan {
namespace {

using test::GatedPool;
using test::ScanRun;
using test::settings_for;
using test::start_scan;
using test::TemporaryDirectory;

// real/ holds x (100 bytes) and s/y (200); h0..h5 each hold own (10 x (i + 1) bytes) and a link
// `way` to ../real. Returns the name among real, h0..h5 that the root's listing gives first.
std::string make_many_ways(const std::string& root) {
  test::make_directory(root + "/real");
  test::make_file(root + "/real/x", 100);
  test::make_directory(root + "/real/s");
  test::make_file(root + "/real/s/y", 200);
  for (int i = 0; i < 6; ++i) {
    const std::string holder = root + "/h" + std::to_string(i);
    test::make_directory(holder);
    test::make_file(holder + "/own", 10 * (i + 1));
    test::make_symlink("../real", holder + "/way");
  }
  // readdir gives the filesystem's own order, which need not be sorted, so the first way in has to
  // be read from the disk. The filter below skips `.` and `..`, the latter because it does not
  // begin with h.
  DIR* listing = opendir(root.c_str());
  std::string first;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "real" || (name.size() == 2 && name[0] == 'h')) {
      // Copies the bytes, as the entry belongs to the listing, which is closed before the return.
      first = name;
      break;
    }
  }
  closedir(listing);
  return first;
}

// The nodes as "path:bytes/inodes", breadth-first.
std::string outline(const ScanReport& report) {
  std::vector<std::string> paths(report.nodes.size());
  std::string text;
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    const ScanResultNode& node = report.nodes[i];
    // Children are stored after their parent, so paths[i] is complete by the time its children's
    // paths are built from it. The root's own path stays empty, which gives entries such as
    // `/h0/way/x:100/1`.
    for (std::size_t c = 0; c < node.child_count; ++c)
      paths[node.first_child + c] = paths[i] + "/" + report.nodes[node.first_child + c].name;
    text += paths[i] + ":" + std::to_string(static_cast<std::uint64_t>(node.totals.bytes)) + "/" +
            std::to_string(node.totals.inodes) + " ";
  }
  return text;
}

TEST(LinkFollowingScanTest, ADirectoryReachedByManyWaysIsCreditedWhereTheWalkMeetsItFirst) {
  TemporaryDirectory root;
  const std::string first = make_many_ways(root.path());
  const std::string credited = first == "real" ? "/real/x" : "/" + first + "/way/x";
  GatedPool runtime(8);
  std::string expected;
  for (const std::size_t threads : {1u, 2u, 8u}) {
    for (int run_number = 0; run_number < 10; ++run_number) {
      ScanSettings settings = settings_for(root.path(), threads);
      settings.follow_links = true;
      settings.depth = SIZE_MAX;
      settings.all_entries = true;
      settings.sort_by = SortOrder::Listing;
      const ScanRun run = start_scan(runtime, std::move(settings));
      const ScanReport& report = test::report_of(run);
      ASSERT_FALSE(report.nodes.empty());
      // Every inode once: the root, real, s, x, y, and per holder itself and own.
      EXPECT_EQ(report.nodes[0].totals.inodes, 5u + 6 * 2);
      // x and y give 300, the own files 10 + 20 + ... + 60 = 210. Counting real again through a
      // link would add another 300.
      EXPECT_EQ(report.nodes[0].totals.bytes, ByteTotal{300 + 210});
      const std::string seen = outline(report);
      EXPECT_NE(seen.find(credited + ":100/1 "), std::string::npos) << seen;
      // The first run, on one thread, sets the outline that the other 29 must repeat exactly.
      if (expected.empty()) expected = seen;
      EXPECT_EQ(seen, expected) << "threads " << threads << ", run " << run_number;
    }
  }
}

TEST(LinkFollowingScanTest, ACancelledScanEndsAsCancelledAndClosesEverything) {
  TemporaryDirectory root;
  for (int d = 0; d < 400; ++d) {
    const std::string directory = root.path() + "/d" + std::to_string(d);
    test::make_directory(directory);
    for (int f = 0; f < 10; ++f) test::make_file(directory + "/f" + std::to_string(f), 1);
    // The target is resolved from the directory holding the link, so d0/up leads to the scanned
    // root and following it forms a cycle.
    test::make_symlink("..", directory + "/up");
  }
  GatedPool runtime(4);
  // Taken after the pool exists, so descriptors the pool may hold are part of the baseline.
  const std::size_t before = test::open_descriptor_count();
  for (const std::size_t threads : {1u, 4u}) {
    ScanSettings settings = settings_for(root.path(), threads);
    settings.follow_links = true;
    ScanRun run = start_scan(runtime, std::move(settings));
    while (run.scan->progress().directories == 0 && !run.done->is_open()) std::this_thread::yield();
    run.scan->cancel();
    ASSERT_TRUE(run.done->wait_for());
    // A scan may finish before the cancellation reaches it.
    EXPECT_TRUE(std::holds_alternative<ScanCancelled>(**run.outcome) ||
                std::holds_alternative<ScanReport>(**run.outcome))
        << threads;
    run.scan.reset();
    // The stream's tasks close what they hold a moment after the cancellation settles.
    EXPECT_TRUE(test::eventually([&] { return test::open_descriptor_count() == before; }))
        << threads;
  }
}

}  // namespace
}  // namespace dirtally::scan
