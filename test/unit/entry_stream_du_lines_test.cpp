#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "entry_stream_run.h"
#include "fixture_files.h"
#include "scan/du_line_form.h"
#include "scan/entry_stream.h"
#include "temporary_directory.h"
#include "timed_latch.h"

namespace dirtally::scan {
namespace {

using test::TemporaryDirectory;

// A record handed over beside the lines, as the transcripts write it.
std::string record_mark(EntryKind kind, std::uint32_t depth, std::string_view path) {
  return "<" + std::to_string(static_cast<int>(kind)) + " " + std::to_string(depth) + " " +
         std::string(path) + ">\n";
}

// What a stream that writes du's lines hands over, in order: its lines, and a mark for each record
// at the place it came among them.
std::string stream_line_transcript(const test::GatedPool& pool, EntryStreamSettings settings) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended_changed;
    std::string text;
    bool ended = false;
  };
  auto shared = std::make_shared<Shared>();
  auto stream_slot = std::make_shared<std::weak_ptr<EntryStream>>();
  std::shared_ptr<EntryStream> stream = EntryStream::create(
      std::move(settings), pool.spawner(),
      [shared, stream_slot](EntryBatch batch) {
        {
          const std::lock_guard<std::mutex> guard(shared->mutex);
          std::size_t written = 0;
          for (const EntryRecord& record : batch.records) {
            shared->text.append(batch.lines, written, record.lines_before - written);
            written = record.lines_before;
            shared->text += record_mark(record.kind, record.depth, batch.path_of(record));
          }
          shared->text.append(batch.lines, written);
        }
        if (auto running = stream_slot->lock()) running->acknowledge_batch();
      },
      [shared](EntryStreamEnd) {
        const std::lock_guard<std::mutex> guard(shared->mutex);
        shared->ended = true;
        shared->ended_changed.notify_all();
      });
  *stream_slot = stream;
  EXPECT_TRUE(stream->start());
  std::unique_lock<std::mutex> guard(shared->mutex);
  EXPECT_TRUE(
      shared->ended_changed.wait_for(guard, test::kPatience, [&] { return shared->ended; }));
  return shared->text;
}

// The same transcript made from the records of a stream that does not write lines.
std::string reference_line_transcript(const test::GatedPool& pool, EntryStreamSettings settings) {
  const DuLineForm form = *settings.du_lines;
  settings.du_lines.reset();
  test::StreamRun run = test::start_stream(pool, std::move(settings));
  EXPECT_TRUE(run.consumer->wait_for_end());
  std::string text;
  for (const test::StreamedEntry& entry : run.consumer->entries()) {
    if (form.may_write(entry.kind, entry.depth)) {
      form.append_line(text, entry.kind, entry.depth, entry.totals, entry.own, entry.times,
                       entry.path);
    }
    if (form.keeps_record(entry.kind, entry.depth)) {
      text += record_mark(entry.kind, entry.depth, entry.path);
    }
  }
  return text;
}

struct LineCase {
  const char* name;
  bool all;
  std::uint32_t max_depth;
  std::size_t stream_depth;
  bool separate_dirs;
  std::int64_t threshold;
  std::uint32_t record_depth;
  DuTime time;
};

// -a at every depth; directories to depth 1 of a walk two deep (the running count's records
// kept), own sizes, at least 4 KiB; -a to depth 2 with at most 8 KiB; -a with full-iso times.
const LineCase kLineCases[] = {
    {"EveryEntry", true, UINT32_MAX, SIZE_MAX, false, 0, 0, DuTime::None},
    {"DirectoriesOneDeep", false, 1, 2, true, 4096, 1, DuTime::None},
    {"EveryEntryTwoDeepAtMost8K", true, 2, 2, false, -8192, 0, DuTime::None},
    {"EveryEntryWithItsChangeTime", true, UINT32_MAX, SIZE_MAX, false, 0, 0, DuTime::Change},
};

class EntryStreamDuLines : public testing::TestWithParam<LineCase> {};

// Across several batches and at every thread count, the lines a stream writes and the records it
// hands over beside them are those its records make, each record at its place among the lines.
TEST_P(EntryStreamDuLines, AreTheLinesItsRecordsMake) {
  const LineCase& c = GetParam();
  TemporaryDirectory root;
  for (int d = 0; d < 12; ++d) {
    const std::string directory = root / ("d" + std::to_string(d));
    test::make_directory(directory);
    test::make_directory(directory + "/inner");
    for (int f = 0; f < 150; ++f) {
      test::make_file(directory + "/f" + std::to_string(f), static_cast<std::size_t>(f * 97));
    }
    test::make_file(directory + "/inner/x", 5000);
  }
  DuLineForm form;
  form.size = text::SizeForm{1024, false, false, 1024, false};
  form.all = c.all;
  form.max_depth = c.max_depth;
  form.separate_dirs = c.separate_dirs;
  form.threshold = c.threshold;
  form.record_depth = c.record_depth;
  form.time = c.time;
  form.time_style = text::DuTimeStyle::FullIso;
  for (const std::size_t threads : {1u, 8u}) {
    test::GatedPool pool(threads);
    EntryStreamSettings settings = test::stream_settings(root.path() + "//", threads);
    settings.hard_links_once = true;
    settings.directories_only = !c.all;
    settings.depth = c.stream_depth;
    settings.du_lines = form.with_operand(root.path() + "//");
    const std::string expected = reference_line_transcript(pool, settings);
    ASSERT_NE(expected.find(root.path() + "/d3"), std::string::npos);
    EXPECT_EQ(stream_line_transcript(pool, std::move(settings)), expected) << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EntryStreamDuLines, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirtally::scan
