#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "descriptor_count.h"
#include "entry_stream_run.h"
#include "eventually.h"
#include "fixture_files.h"
#include "scan/entry_stream.h"
#include "scan/ordered_emitter.h"
#include "temporary_directory.h"

namespace dirtally::scan {
namespace {

using test::TemporaryDirectory;

// More entries than the window holds, in directories of every size.
void make_tree_wider_than_the_window(const std::string& root) {
  for (int d = 0; d < 120; ++d) {
    const std::string directory = root + "/d" + std::to_string(d);
    test::make_directory(directory);
    for (int f = 0; f < 400; ++f) test::make_file(directory + "/f" + std::to_string(f), 1);
  }
  const std::string flat = root + "/flat";
  test::make_directory(flat);
  for (int f = 0; f < 9000; ++f) test::make_file(flat + "/g" + std::to_string(f), 2);
}

// A consumer that takes one batch at a time: the stream never has more batches out than its
// bound, and never holds more listing entries ahead of its emitter than the window's bound.
TEST(EntryStreamBoundsTest, ASlowConsumerHoldsTheBatchesAndTheWindowToTheirBounds) {
  TemporaryDirectory root;
  make_tree_wider_than_the_window(root.path());
  const std::size_t entries = 1 + 121 + 120 * 400 + 9000;
  test::GatedPool pool(8);
  for (const std::size_t threads : {1u, 8u}) {
    test::StreamRun run = test::start_stream(pool, test::stream_settings(root.path(), threads),
                                             /*acknowledges_at_once=*/false);
    std::size_t batches = 0;
    while (run.consumer->take_one_batch()) {
      ++batches;
      run.stream->acknowledge_batch();
    }
    ASSERT_TRUE(run.consumer->wait_for_end());
    EXPECT_EQ(run.consumer->entries().size(), entries);
    EXPECT_GE(batches, entries / EntryStream::kBatchRecords);
    EXPECT_LE(run.consumer->most_waiting(), EntryStream::kBatchesInFlight) << threads;
    EXPECT_LE(run.stream->peak_batches_in_flight(), EntryStream::kBatchesInFlight) << threads;
    EXPECT_LT(run.stream->peak_held_entries(),
              EntryStream::kWindowEntries + threads * EntryStream::kChunkEntries)
        << threads;
  }
}

// Paths long enough that a batch of kBatchRecords records would hold megabytes: a directory 40
// levels of 250-byte names deep (made through handles, past PATH_MAX) with 900 files. Batches end
// at kBatchBytes instead, each holding whole records; every record still comes, once, in order.
TEST(EntryStreamBoundsTest, LongPathsEndABatchAtItsBytesBound) {
  TemporaryDirectory root;
  int fd = test::open_directory_at(AT_FDCWD, root.path());
  std::string path = root.path();
  for (int level = 0; level < 40; ++level) {
    const std::string name = std::to_string(level) + std::string(250, 'd');
    test::make_directory_at(fd, name);
    const int below = test::open_directory_at(fd, name);
    close(fd);
    fd = below;
    path += "/" + name;
  }
  constexpr std::size_t kFiles = 900;
  for (std::size_t f = 0; f < kFiles; ++f) test::make_file_at(fd, "f" + std::to_string(f), 1);
  close(fd);
  const std::size_t entries = 1 + 40 + kFiles;
  ASSERT_LT(entries, EntryStream::kBatchRecords);
  ASSERT_GT(kFiles * path.size(), 2 * OrderedEmitter::kBatchBytes);
  test::GatedPool pool(4);
  test::StreamRun run = test::start_stream(pool, test::stream_settings(root.path(), 4));
  ASSERT_TRUE(run.consumer->wait_for_end());
  const std::vector<test::StreamedEntry> seen = run.consumer->entries();
  ASSERT_EQ(seen.size(), entries);
  for (std::size_t f = 0; f < kFiles; ++f) ASSERT_EQ(seen[f].path.rfind(path + "/f", 0), 0U) << f;
  const std::vector<std::size_t> bytes = run.consumer->batch_bytes();
  EXPECT_GE(bytes.size(), 3U);
  for (const std::size_t each : bytes)
    EXPECT_LT(each, OrderedEmitter::kBatchBytes + path.size() + 64);
}

// A consumer that stops: the end is there when cancel returns, no batch follows it, and every
// handle the stream opened is closed once its tasks are gone.
TEST(EntryStreamBoundsTest, ACancelEndsTheStreamAtOnceAndClosesItsHandles) {
  TemporaryDirectory root;
  make_tree_wider_than_the_window(root.path());
  test::GatedPool pool(4);
  const std::size_t before = test::open_descriptor_count();
  for (const std::size_t threads : {1u, 4u}) {
    test::StreamRun run = test::start_stream(pool, test::stream_settings(root.path(), threads),
                                             /*acknowledges_at_once=*/false);
    ASSERT_TRUE(run.consumer->take_one_batch());
    run.stream->cancel();
    const auto end = run.consumer->end_seen();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(std::holds_alternative<ScanCancelled>(*end)) << threads;
    const std::size_t waiting = run.consumer->waiting();
    run.stream->acknowledge_batch();
    EXPECT_EQ(run.consumer->waiting(), waiting) << "a batch came after the end";
    EXPECT_TRUE(test::eventually([&] { return test::open_descriptor_count() == before; }))
        << threads;
  }
}

}  // namespace
}  // namespace dirtally::scan
