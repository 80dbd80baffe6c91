/*
 * Runs whole folder scans over real trees in a temporary directory and checks totals, node order,
 * cancellation and root errors at several worker counts. Each test builds its tree, starts a scan
 * on a pool, waits for the run's done latch and only then reads the outcome, a variant of report,
 * failure or cancellation. The expected totals are worked out from the loops that make the files,
 * so a changed tree size means changed sums.
 */
#include "scan/folder_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "descriptor_count.h"
#include "fixture_files.h"
#include "owned_runtime.h"
#include "scan/finished_tree.h"
#include "scan_run.h"
#include "temporary_directory.h"
#include "timed_latch.h"

namespace dirtally::scan {
namespace {

using test::GatedPool;
using test::ScanRun;
using test::settings_for;
using test::start_scan;
using test::TemporaryDirectory;

// Directories d0..d{width-1}, each holding `files` files of 3 bytes and a subdirectory with one.
void make_wide_tree(const std::string& root, int width, int files) {
  // With files = 10, each directory adds 11 files, 31 bytes (10 x 3 + 1) and 2 directories, itself
  // and sub; the expected sums are built from these shares.
  for (int d = 0; d < width; ++d) {
    const std::string directory = root + "/d" + std::to_string(d);
    test::make_directory(directory);
    for (int f = 0; f < files; ++f) test::make_file(directory + "/f" + std::to_string(f), 3);
    test::make_directory(directory + "/sub");
    test::make_file(directory + "/sub/g", 1);
  }
}

TEST(FolderScanTest, EveryThreadCountGivesTheSameTotalsAndTree) {
  TemporaryDirectory root;
  make_wide_tree(root.path(), 40, 10);
  // One subtree far bigger than the others, several levels down.
  std::string skewed = root.path() + "/big";
  test::make_directory(skewed);
  for (int level = 0; level < 4; ++level) {
    skewed += "/l";
    test::make_directory(skewed);
    make_wide_tree(skewed, 30, 5);
  }
  GatedPool runtime(8);
  for (const std::size_t threads : {1u, 2u, 8u}) {
    ScanSettings settings = settings_for(root.path(), threads);
    settings.depth = 1;
    ScanRun run = start_scan(runtime, std::move(settings));
    ASSERT_TRUE(run.done->wait_for());
    // get_if gives null when the scan failed or was cancelled, so the assertion below ends the
    // test before the pointer is used.
    const auto* report = std::get_if<ScanReport>(&**run.outcome);
    ASSERT_NE(report, nullptr);
    const ScanTotals& totals = report->nodes[0].totals;
    EXPECT_EQ(totals.files, 40u * 11 + 4u * 30 * 6) << threads;
    EXPECT_EQ(totals.bytes, ByteTotal{40 * 31 + 4 * 30 * 16}) << threads;
    // The 2 are the root and big, the 80 are the d directories with their subs, and each level
    // adds 61: the l directory itself plus 30 x 2.
    EXPECT_EQ(totals.directories, 2u + 80 + 4 * 61) << threads;
    // The root's children, largest first: big, then the d* directories in name order.
    ASSERT_EQ(report->nodes[0].child_count, 41u);
    EXPECT_EQ(report->nodes[1].name, "big");
    EXPECT_EQ(report->nodes[2].name, "d0");
    EXPECT_EQ(report->nodes[3].name, "d1");
    // The d directories tie on size and their names compare byte by byte, so d10 comes before d2.
    EXPECT_EQ(report->nodes[4].name, "d10");
  }
}

// A flat directory far above the batch size, its names examined by every worker, with
// subdirectories among them: every entry counts exactly once.
TEST(FolderScanTest, TheNamesOfAHugeDirectoryAreCountedOnceWhoeverExaminesThem) {
  TemporaryDirectory root;
  const std::string flat = root / "flat";
  test::make_directory(flat);
  for (int i = 0; i < 9000; ++i) {
    const std::string name = flat + "/n" + std::to_string(i);
    if (i % 97 == 0) {
      test::make_directory(name);
      test::make_file(name + "/inside", 2);
    } else {
      test::make_file(name, 1);
    }
  }
  GatedPool runtime(8);
  for (int round = 0; round < 5; ++round) {
    ScanRun run = start_scan(runtime, settings_for(root.path(), 8));
    ASSERT_TRUE(run.done->wait_for());
    const auto* report = std::get_if<ScanReport>(&**run.outcome);
    ASSERT_NE(report, nullptr);
    // Rounds up because i = 0 counts too: 9096 / 97 gives 93. Each subdirectory holds one file, so
    // the file total is 9000 again, while the bytes come to 8907 + 186 = 9093.
    const std::uint64_t subdirectories = (9000 + 96) / 97;
    EXPECT_EQ(report->nodes[0].totals.files, 9000u);
    EXPECT_EQ(report->nodes[0].totals.bytes, ByteTotal{9000 - subdirectories + 2 * subdirectories});
    EXPECT_EQ(report->nodes[0].totals.directories, 2 + subdirectories);
  }
  // Kept as a tree, each batch's findings join the directory's block: every entry once.
  for (int round = 0; round < 5; ++round) {
    ScanSettings settings = settings_for(root.path(), 8);
    settings.keep_tree = true;
    settings.all_entries = true;
    settings.depth = SIZE_MAX;
    ScanRun run = start_scan(runtime, std::move(settings));
    ASSERT_TRUE(run.done->wait_for());
    const auto* report = std::get_if<ScanReport>(&**run.outcome);
    ASSERT_NE(report, nullptr);
    ASSERT_NE(report->tree, nullptr);
    const FinishedTree& tree = *report->tree;
    const std::uint64_t subdirectories = (9000 + 96) / 97;
    ASSERT_EQ(tree.entry(0).child_count, 1u);
    const TreeEntry& flat_entry = tree.entry(tree.entry(0).first_child);
    EXPECT_EQ(flat_entry.child_count, 9000u);
    EXPECT_EQ(flat_entry.items, 1 + 9000 + subdirectories);
    EXPECT_EQ(tree.size(), 2 + 9000 + subdirectories);
    // A set drops repeats, so one name stored twice in place of another would show here even with
    // child_count at 9000.
    std::set<std::string> names;
    for (std::uint64_t c = 0; c < flat_entry.child_count; ++c)
      names.emplace(tree.name(flat_entry.first_child + c));
    EXPECT_EQ(names.size(), 9000u);
  }
}

// One listing's subdirectories wait as one group, which workers split between them: each is
// walked once, with depth limits above and below them.
TEST(FolderScanTest, TheSubdirectoriesOfOneListingAreEachWalkedOnceWhoeverTakesThem) {
  TemporaryDirectory root;
  const std::string wide = root / "wide";
  test::make_directory(wide);
  for (int i = 0; i < 5000; ++i) {
    const std::string name = wide + "/s" + std::to_string(i);
    test::make_directory(name);
    test::make_file(name + "/f", 1);
  }
  GatedPool runtime(8);
  for (const std::size_t threads : {1u, 3u, 8u}) {
    for (const std::size_t depth : {0u, 2u}) {
      ScanSettings settings = settings_for(root.path(), threads);
      settings.depth = depth;
      ScanRun run = start_scan(runtime, std::move(settings));
      ASSERT_TRUE(run.done->wait_for());
      const auto* report = std::get_if<ScanReport>(&**run.outcome);
      ASSERT_NE(report, nullptr);
      EXPECT_EQ(report->nodes[0].totals.files, 5000u) << threads;
      EXPECT_EQ(report->nodes[0].totals.directories, 5002u) << threads;
      // Depth 0 leaves just the root node; depth 2 reaches the root, wide and the 5000
      // subdirectories. Their files get no nodes but still count in the totals.
      EXPECT_EQ(report->nodes.size(), depth == 0 ? 1u : 5002u) << threads;
    }
  }
}

// A scan using every worker hands them back between slices: a task queued behind it runs long
// before the scan ends.
TEST(FolderScanTest, ATaskQueuedDuringAFullWidthScanDoesNotWaitForItsEnd) {
  TemporaryDirectory root;
  make_wide_tree(root.path(), 1500, 20);
  GatedPool runtime(2);
  ScanRun run = start_scan(runtime, settings_for(root.path(), 2));
  // Shared pointers, because the task may still be queued when a failed assertion ends the test
  // and its locals are gone.
  auto small_done = std::make_shared<test::TimedLatch>(1);
  auto scan_was_running = std::make_shared<std::atomic<bool>>(false);
  runtime->spawn([small_done, scan_was_running, done = run.done] {
    // Must precede the count down, since the opened latch lets the test go on towards reading the
    // flag.
    scan_was_running->store(!done->is_open());
    small_done->count_down();
  });
  ASSERT_TRUE(small_done->wait_for());
  ASSERT_TRUE(run.done->wait_for());
  EXPECT_TRUE(scan_was_running->load()) << "the small task ran only after the whole scan";
}

TEST(FolderScanTest, ACancelledScanEndsAsCancelledAndClosesEverything) {
  TemporaryDirectory root;
  // Makes 2001 directories. The test accepts nothing but ScanCancelled, so a tree small enough to
  // be finished before the cancellation would fail it.
  make_wide_tree(root.path(), 1000, 10);
  GatedPool runtime(4);
  const std::size_t before = test::open_descriptor_count();
  for (const std::size_t threads : {1u, 4u}) {
    ScanRun run = start_scan(runtime, settings_for(root.path(), threads));
    while (run.scan->progress().directories == 0 && !run.done->is_open()) std::this_thread::yield();
    // The loop above waits for the first counted directory, so the cancellation meets a walk under
    // way; its check of the latch keeps it from spinning on after a scan that has ended.
    run.scan->cancel();
    ASSERT_TRUE(run.done->wait_for());
    EXPECT_TRUE(std::holds_alternative<ScanCancelled>(**run.outcome)) << threads;
    run.scan.reset();
    EXPECT_EQ(test::open_descriptor_count(), before);
  }
}

TEST(FolderScanTest, AMissingRootFailsWithTheErrorOfItsStat) {
  TemporaryDirectory root;
  make_wide_tree(root.path(), 20, 2);
  GatedPool runtime(2);
  // A root that cannot be examined fails the whole scan instead of adding an error to a report, so
  // the outcome holds ScanFailure.
  ScanRun missing = start_scan(runtime, settings_for(root / "missing", 2));
  ASSERT_TRUE(missing.done->wait_for());
  const auto* failure = std::get_if<ScanFailure>(&**missing.outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error_number, ENOENT);
  EXPECT_STREQ(failure->syscall, "stat");
  EXPECT_EQ(failure->path, root / "missing");
}

}  // namespace
}  // namespace dirtally::scan
