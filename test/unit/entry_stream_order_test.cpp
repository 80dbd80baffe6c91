#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "entry_stream_run.h"
#include "fixture_files.h"
#include "scan/entry_stream.h"
#include "scan/folder_scan.h"
#include "temporary_directory.h"

namespace dirtally::scan {
namespace {

using test::StreamedEntry;
using test::TemporaryDirectory;

// Nested directories of small files, one directory longer than a listing unit (with
// subdirectories among its names, so its later units come after their subtrees), a deep chain,
// links, a FIFO and a file of two names.
void make_mixed_tree(const std::string& root) {
  for (int d = 0; d < 12; ++d) {
    const std::string directory = root + "/d" + std::to_string(d);
    test::make_directory(directory);
    for (int f = 0; f < 9; ++f) test::make_file(directory + "/f" + std::to_string(f), 100 * f + d);
    test::make_directory(directory + "/sub");
    test::make_file(directory + "/sub/g", 7);
    test::make_directory(directory + "/empty");
  }
  const std::string long_directory = root + "/long";
  test::make_directory(long_directory);
  for (int i = 0; i < 5000; ++i) {
    const std::string name = long_directory + "/n" + std::to_string(i);
    if (i % 401 == 0) {
      test::make_directory(name);
      test::make_file(name + "/inside", 3);
    } else {
      test::make_file(name, 1);
    }
  }
  std::string chain = root + "/chain";
  for (int level = 0; level < 40; ++level) {
    test::make_directory(chain);
    test::make_file(chain + "/x", static_cast<std::size_t>(level));
    chain += "/c";
  }
  test::make_symlink("d0", root + "/link");
  test::make_fifo(root + "/fifo");
  test::check_call(link((root + "/d0/f1").c_str(), (root + "/d1/second").c_str()) == 0, "link");
}

std::vector<StreamedEntry> stream_all(const test::GatedPool& pool, EntryStreamSettings settings) {
  test::StreamRun run = test::start_stream(pool, std::move(settings));
  EXPECT_TRUE(run.consumer->wait_for_end());
  const auto end = run.consumer->end_seen();
  EXPECT_TRUE(end && std::holds_alternative<EntryStreamCompleted>(*end));
  return run.consumer->entries();
}

TEST(EntryStreamOrderTest, EveryThreadCountGivesTheReferenceWalkRecordForRecord) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  const std::vector<StreamedEntry> expected = test::reference_entries(root.path());
  test::GatedPool pool(8);
  for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
    for (int round = 0; round < 3; ++round) {
      const std::vector<StreamedEntry> got =
          test::without_times(stream_all(pool, test::stream_settings(root.path(), threads)));
      ASSERT_EQ(got.size(), expected.size()) << threads;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], expected[i]) << "record " << i << " at " << threads << " threads";
      }
    }
  }
}

TEST(EntryStreamOrderTest, TheRootsTotalsAreTheScans) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  test::GatedPool pool(4);
  const std::vector<StreamedEntry> got = stream_all(pool, test::stream_settings(root.path(), 4));
  ASSERT_FALSE(got.empty());
  const StreamedEntry& last = got.back();
  EXPECT_EQ(last.path, root.path());
  EXPECT_EQ(last.depth, 0u);

  auto done = std::make_shared<test::TimedLatch>(1);
  auto outcome = std::make_shared<std::optional<ScanOutcome>>();
  ScanSettings settings;
  settings.root = root.path();
  settings.threads = 4;
  auto scan =
      FolderScan::create(std::move(settings), pool.spawner(), [done, outcome](ScanOutcome result) {
        *outcome = std::move(result);
        done->count_down();
      });
  ASSERT_TRUE(scan->start());
  ASSERT_TRUE(done->wait_for());
  const auto* report = std::get_if<ScanReport>(&**outcome);
  ASSERT_NE(report, nullptr);
  const ScanTotals& totals = report->nodes[0].totals;
  EXPECT_EQ(last.totals.bytes, totals.bytes);
  EXPECT_EQ(last.totals.apparent_bytes, totals.apparent_bytes);
  EXPECT_EQ(last.totals.disk_bytes, totals.disk_bytes);
  EXPECT_EQ(last.totals.files, totals.files);
  EXPECT_EQ(last.totals.directories, totals.directories);
}

// The file of two names counts at the name met first in the walk, on every run at every thread
// count; its other name gives no record, as du -a prints none.
TEST(EntryStreamOrderTest, AFileOfTwoNamesCountsAtItsFirstNameInWalkOrder) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  const std::vector<StreamedEntry> reference = test::reference_entries(root.path());
  std::vector<std::string> names;
  for (const StreamedEntry& entry : reference) {
    if (entry.path == root / "d0/f1" || entry.path == root / "d1/second")
      names.push_back(entry.path);
  }
  ASSERT_EQ(names.size(), 2u);
  const std::string& first_name = names[0];
  const std::string& second_name = names[1];
  test::GatedPool pool(8);
  std::vector<StreamedEntry> first_run;
  for (const std::size_t threads : {1u, 8u}) {
    for (int round = 0; round < 3; ++round) {
      EntryStreamSettings settings = test::stream_settings(root.path(), threads);
      settings.hard_links_once = true;
      const std::vector<StreamedEntry> got = stream_all(pool, std::move(settings));
      bool saw_first = false;
      bool saw_second = false;
      for (const StreamedEntry& entry : got) {
        saw_first = saw_first || entry.path == first_name;
        saw_second = saw_second || entry.path == second_name;
      }
      EXPECT_TRUE(saw_first) << first_name;
      EXPECT_FALSE(saw_second) << second_name;
      EXPECT_EQ(got.back().totals.files, reference.back().totals.files - 1);
      if (first_run.empty()) first_run = got;
      EXPECT_EQ(got, first_run) << threads;
    }
  }
}

// Depth, entries and exclusion choose records; the totals still cover everything not excluded.
TEST(EntryStreamOrderTest, DepthEntriesAndExclusionChooseTheRecords) {
  TemporaryDirectory root;
  make_mixed_tree(root.path());
  const std::vector<StreamedEntry> all = test::reference_entries(root.path());
  test::GatedPool pool(4);
  struct Case {
    std::size_t depth;
    bool directories_only;
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{SIZE_MAX, true}}) {
    EntryStreamSettings settings = test::stream_settings(root.path(), 4);
    settings.depth = c.depth;
    settings.directories_only = c.directories_only;
    std::vector<StreamedEntry> expected;
    for (const StreamedEntry& entry : all) {
      if (entry.depth > c.depth) continue;
      if (c.directories_only && entry.kind != EntryKind::Directory) continue;
      expected.push_back(entry);
    }
    EXPECT_EQ(test::without_times(stream_all(pool, std::move(settings))), expected)
        << c.depth << ' ' << c.directories_only;
  }

  EntryStreamSettings settings = test::stream_settings(root.path(), 4);
  settings.exclude = PathExcluder({"long", "f*"});
  const std::vector<StreamedEntry> got = stream_all(pool, std::move(settings));
  for (const StreamedEntry& entry : got) {
    EXPECT_EQ(entry.path.find("/long"), std::string::npos) << entry.path;
    EXPECT_NE(entry.name.substr(0, 1), "f") << entry.path;
  }
  EXPECT_EQ(got.back().totals.files, 12u * 1 + 1 + 40);
}

// A root that is not a directory is one record; one already met through the seen set is none.
TEST(EntryStreamOrderTest, AFileRootIsOneRecordAndASeenRootNone) {
  TemporaryDirectory root;
  test::make_file(root / "file", 1234);
  test::make_directory(root / "d");
  test::make_file(root / "d/inside", 5);
  test::GatedPool pool(2);
  const std::vector<StreamedEntry> single =
      stream_all(pool, test::stream_settings(root / "file", 2));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].path, root / "file");
  EXPECT_EQ(single[0].name, root / "file");
  EXPECT_EQ(single[0].totals.bytes, ByteTotal{1234});

  auto seen = std::make_shared<ConcurrentDevInoSet>();
  EntryStreamSettings first = test::stream_settings(root.path(), 2);
  first.seen = seen;
  EXPECT_EQ(stream_all(pool, std::move(first)).size(), 4u);
  EntryStreamSettings again = test::stream_settings(root / "d", 2);
  again.seen = seen;
  EXPECT_TRUE(stream_all(pool, std::move(again)).empty());
}

}  // namespace
}  // namespace dirtally::scan
